"""Rule records, the TOML writer and the windows table reader of the rule catalog generator."""

import re

C9 = ["Cache", "Code Cache", "GPUCache", "DawnCache", "DawnGraphiteCache", "DawnWebGPUCache",
      "GrShaderCache", "GraphiteDawnCache", "Shared Dictionary/cache"]
W7 = ["component_crx_cache", "extensions_crx_cache", "GPUPersistentCache", "GraphiteDawnCache",
      "GrShaderCache", "ShaderCache", "Crashpad/reports"]


# ---- building blocks used by the hand-written platform tables ----

def static(template, rebuildable=False):
    return {"template": template, "kind": "static", "child_names": [], "child_prefixes": [],
            "include_all": False, "suffixes": [], "rebuildable": rebuildable}


def children(template, suffixes, names=(), prefixes=(), every=False, rebuildable=False):
    return {"template": template, "kind": "childDirectories", "child_names": list(names),
            "child_prefixes": list(prefixes), "include_all": every, "suffixes": expand_leaves(suffixes),
            "rebuildable": rebuildable}


def leaves(base, names, rebuildable=False):
    """One static root per leaf below base."""
    return [static(base + "/" + leaf, rebuildable) for leaf in expand_leaves(names)]


def expand_leaves(names):
    out = []
    for name in names:
        if name == "C9":
            out.extend(C9)
        elif name == "W7":
            out.extend(W7)
        else:
            out.append(name)
    return out


def m_all():
    return {"kind": "all"}


def m_values(kind, *values):
    return {"kind": kind, "values": list(values)}


def m_older(days):
    return {"kind": "olderThan", "days": days}


def m_depth(depth):
    return {"kind": "maxDepth", "depth": depth}


def m_all_of(*items):
    return {"kind": "allOf", "items": list(items)}


def m_not(item):
    return {"kind": "not", "item": item}


def any_root():
    return [{"kind": "anyRootExists"}]


def when(apps=(), exes=()):
    """The catalog's one top-level condition: installed application or tool, else an existing root."""
    items = []
    if apps:
        items.append({"kind": "applicationInstalled", "identifiers": list(apps)})
    if exes:
        items.append({"kind": "executableAvailable", "names": list(exes)})
    if not items:
        return any_root()
    items.append({"kind": "anyRootExists"})
    return [{"kind": "anyOf", "items": items}]


def rule(rule_id, platform, category, risk, selection, roots, *, matcher=None, processes=(),
         applicability=None, whole_root=False, version=1, verified_at, evidence, references=(),
         comment=None):
    """selection: "-", "recommended" or "default"."""
    flat_roots = []
    for root in roots:
        if isinstance(root, list):
            flat_roots.extend(root)
        else:
            flat_roots.append(root)
    default = selection == "default"
    recommended = True if selection == "recommended" else None
    return {
        "id": rule_id, "platform": platform, "category": category, "risk": risk,
        "default": default, "recommended": recommended, "processes": list(processes),
        "app_close": bool(processes), "applicability": applicability or any_root(),
        "roots": flat_roots, "matcher": matcher or m_all(),
        "execution": "deleteWholeRoot" if whole_root else "deleteMatchingContents",
        "version": version, "verified_at": verified_at, "evidence": evidence,
        "references": list(references), "comment": comment,
    }


# ---- TOML writer ----

def toml_string(text):
    out = ['"']
    for ch in text:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\u%04X" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def toml_list(values):
    return "[" + ", ".join(toml_string(v) for v in values) + "]"


def inline_block(block):
    parts = ["kind = " + toml_string(block["kind"])]
    for key, value in block.items():
        if key == "kind":
            continue
        parts.append(key + " = " + toml_value(value))
    return "{ " + ", ".join(parts) + " }"


def toml_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return toml_string(value)
    if isinstance(value, dict):
        return inline_block(value)
    if all(isinstance(v, str) for v in value):
        return toml_list(value)
    return "[" + ", ".join(inline_block(v) for v in value) + "]"


def block_body(block):
    """Lines of a tagged block written under its own table header."""
    lines = ["kind = " + toml_string(block["kind"])]
    for key, value in block.items():
        if key == "kind":
            continue
        if isinstance(value, list) and value and isinstance(value[0], dict):
            lines.append(key + " = [")
            for item in value:
                lines.append("  " + inline_block(item) + ",")
            lines.append("]")
        else:
            lines.append(key + " = " + toml_value(value))
    return lines


GENERATED_NOTE = (
    "# Generated by scripts/rule-catalog/generate.py from the tables in scripts/rule-catalog/;",
    "# edit those tables and run the script again instead of editing this file.",
)


def render(r):
    lines = list(GENERATED_NOTE)
    if r.get("comment"):
        for text in r["comment"]:
            lines.append("# " + text)
    lines.append("id = " + toml_string(r["id"]))
    lines.append("schema_version = 3")
    lines.append("rule_version = %d" % r["version"])
    lines.append("platform = " + toml_string(r["platform"]))
    lines.append("category = " + toml_string(r["category"]))
    lines.append("risk = " + toml_string(r["risk"]))
    lines.append("default_selected = " + toml_value(r["default"]))
    if r["recommended"] is not None:
        lines.append("recommended_selected = " + toml_value(r["recommended"]))
    lines.append("required_stopped_processes = " + toml_list(r["processes"]))
    for condition in r["applicability"]:
        lines.append("")
        lines.append("[[applicability]]")
        lines.extend(block_body(condition))
    for root in r["roots"]:
        lines.append("")
        lines.append("[[roots]]")
        lines.append("template = " + toml_string(root["template"]))
        if root["kind"] == "childDirectories":
            lines.append('kind = "childDirectories"')
            if root["child_names"]:
                lines.append("child_names = " + toml_list(root["child_names"]))
            if root["child_prefixes"]:
                lines.append("child_prefixes = " + toml_list(root["child_prefixes"]))
            if root["include_all"]:
                lines.append("include_all_children = true")
            lines.append("suffixes = " + toml_list(root["suffixes"]))
        if root["rebuildable"]:
            lines.append("verified_rebuildable = true")
    lines.append("")
    lines.append("[matcher]")
    lines.extend(block_body(r["matcher"]))
    lines.append("")
    lines.append("[execution]")
    lines.append("kind = " + toml_string(r["execution"]))
    lines.append("requires_app_close = " + toml_value(r["app_close"]))
    lines.append("")
    lines.append("[verification]")
    lines.append('lifecycle = "verified"')
    lines.append("evidence = " + toml_string(r["evidence"]))
    lines.append("verified_at = " + toml_string(r["verified_at"]))
    lines.append("verified_platform = " + toml_string(r["platform"]))
    if r["references"]:
        lines.append("references = [")
        for ref in r["references"]:
            lines.append("  " + toml_string(ref) + ",")
        lines.append("]")
    return "\n".join(lines) + "\n"


# ---- the windows table ----

COMPANY_SUFFIXES = {"Inc.", "LLC", "Ltd"}


def split_top(text, sep):
    """Split at sep outside parentheses, brackets and braces."""
    parts, depth, start, i = [], 0, 0, 0
    while i < len(text):
        ch = text[i]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif depth == 0 and text.startswith(sep, i):
            parts.append(text[start:i])
            start = i + len(sep)
            i = start
            continue
        i += 1
    parts.append(text[start:])
    return [p.strip() for p in parts]


def split_names(text):
    """A comma list whose company names may hold ", Inc." and the like."""
    out = []
    for token in [t.strip() for t in text.split(",")]:
        if token in COMPANY_SUFFIXES and out:
            out[-1] = out[-1] + ", " + token
        else:
            out.append(token)
    return out


def call_parts(text):
    m = re.fullmatch(r"(\w+)\((.*)\)", text.strip(), re.S)
    if not m:
        return text.strip(), None
    return m.group(1), m.group(2)


def parse_condition(text):
    name, args = call_parts(text)
    if args is None:
        assert name == "anyRootExists", text
        return {"kind": "anyRootExists"}
    if name == "anyOf":
        return {"kind": "anyOf", "items": [parse_condition(p) for p in split_top(args, ";")]}
    if name == "applicationInstalled":
        return {"kind": name, "identifiers": split_names(args)}
    if name == "executableAvailable":
        return {"kind": name, "names": split_names(args)}
    raise ValueError("unknown condition: " + text)


def parse_matcher(text):
    name, args = call_parts(text)
    if args is None:
        assert name == "all", text
        return m_all()
    if name in ("allOf", "anyOf"):
        return {"kind": name, "items": [parse_matcher(p) for p in split_top(args, ";")]}
    if name == "not":
        return m_not(parse_matcher(args))
    if name == "olderThan":
        return m_older(int(args.replace("days", "").strip()))
    if name == "maxDepth":
        return m_depth(int(args))
    if name in ("nameEquals", "nameGlob", "extensionIn", "pathSegmentIn"):
        return m_values(name, *[v.strip() for v in args.split(",")])
    raise ValueError("unknown matcher: " + text)


def brace_list(text):
    assert text.startswith("{") and text.endswith("}"), text
    return expand_leaves([v.strip() for v in text[1:-1].split(",")])


def parse_roots(text):
    roots = []
    for spec in split_top(text, ";"):
        if "[" in spec:
            base, rest = spec.split("/[", 1)
            selector, suffix_text = rest.split("]/", 1)
            suffixes = brace_list(suffix_text)
            if selector == "every child":
                roots.append(children(base, suffixes, every=True))
                continue
            names, prefixes = [], []
            if selector.startswith("children "):
                body = selector[len("children "):]
                if " or prefixes " in body:
                    body, prefix_text = body.split(" or prefixes ", 1)
                    prefixes = [prefix_text.strip().strip('"')]
                names = body.split("|")
            elif selector.startswith("prefixes "):
                prefixes = [selector[len("prefixes "):].strip().strip('"')]
            else:
                raise ValueError("unknown selector: " + selector)
            roots.append(children(base, suffixes, names=names, prefixes=prefixes))
        elif spec.endswith("}") and "/{" in spec:
            base, leaf_text = spec.split("/{", 1)
            roots.extend(leaves(base, brace_list("{" + leaf_text)))
        else:
            roots.append(static(spec))
    return roots


def read_windows_table(path, notes):
    rules = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.startswith("|"):
                continue
            cells = [c.strip().replace("\x00", "|")
                     for c in line.replace("\\|", "\x00").strip("|").split("|")]
            (rule_id, category, risk, selection, execution, version, processes, applicability,
             matcher, roots_text, rebuildable) = cells
            version_number, verified_at = [v.strip() for v in version.split(",")]
            roots = parse_roots(roots_text)
            if rebuildable == "all":
                for root in roots:
                    root["rebuildable"] = True
            elif rebuildable != "-":
                for index in rebuildable.replace("roots", "").split(","):
                    roots[int(index) - 1]["rebuildable"] = True
            note = notes[rule_id]
            r = rule(rule_id, "windows", category, risk,
                     {"-": "-", "recommended": "recommended", "default, recommended": "default"}[selection],
                     roots, matcher=parse_matcher(matcher),
                     processes=[] if processes == "-" else [p.strip() for p in processes.split(",")],
                     applicability=[parse_condition(applicability)],
                     whole_root=execution.startswith("whole root"), version=int(version_number),
                     verified_at=verified_at, evidence=note[0], references=note[1] if len(note) > 1 else ())
            assert r["app_close"] == execution.endswith("close"), rule_id
            rules.append(r)
    return rules
