"""A second reading of the rule-file policies, run by the generator before it writes anything.

The program's own validator is authoritative; this copy exists so that a catalog edit that the
program would refuse (or a root that points somewhere it must not) fails while generating.
"""

import re

WHITE = "\t\n\v\f\r \u0085\u00a0\u1680" + "".join(chr(c) for c in range(0x2000, 0x200B)) + \
    "\u2028\u2029\u202f\u205f\u3000"

VARIABLES = {
    "home": {"macos", "windows", "linux"}, "temp": {"macos", "windows", "linux"},
    "local_app_data": {"windows"}, "roaming_app_data": {"windows"},
    "system_root": {"macos", "windows"}, "program_files": {"windows"}, "program_data": {"windows"},
    "user_library": {"macos"}, "application_support": {"macos"}, "darwin_user_cache": {"macos"},
}
USER_FOLDERS = {"music", "movies", "public", "videos", "desktop", "pictures", "documents", "downloads"}
PROTECTED_SEGMENTS = {"keys", "mail", "notes", "models", "photos", "safari", "wallet", "cookies", "wallets",
                      "accounts", "datasets", "messages", "projects", "sessions", "calendars", "keychains",
                      "reminders", "checkpoints", "addressbook", "credentials", "cloudstorage",
                      "mobile documents"}
CACHE_WORDS = {"log", "tmp", "logs", "temp", "reports", "crashdumps", "reportqueue", "reportarchive"}
PROTECTED_HOME = {".ansible", ".aws", ".azure", ".config", ".docker", ".env", ".gcloud", ".git-credentials",
                  ".gnupg", ".idea", ".kube", ".netrc", ".password-store", ".ssh", ".vscode", "backup",
                  "backups", "box", "code", "creative cloud files", "dev", "dropbox", "google drive",
                  "icloud drive", "my virtual machines", "nextcloud", "onedrive", "owncloud", "projects",
                  "repos", "repositories", "saved games", "source", "src", "sync", "virtualbox vms", "vms",
                  "workspace", "workspaces"}
REPO_META = {".git", ".hg", ".svn", ".bzr"}
LIBRARY_NAMES = {"mail", "safari", "photos", "accounts", "messages", "calendars", "keychains", "addressbook",
                 "cloudstorage", "mobile documents", "daemon containers"}
LIBRARY_PAIRS = {("application support", "clouddocs"), ("application support", "fileprovider"),
                 ("caches", "cloudkit"), ("caches", "com.apple.bird"), ("caches", "com.apple.cloudd"),
                 ("caches", "com.apple.clouddocs"), ("caches", "com.apple.fileprovider")}
PARTIAL_EXTENSIONS = {"crdownload", "download", "partial", "part"}


class Refused(Exception):
    pass


def fold(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def has_edge_space(text):
    return text != text.strip(WHITE)


def has_control(text):
    return any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in text)


def bounded(label, text):
    if not 1 <= len(text.strip(WHITE).encode()) <= 256:
        raise Refused(label + " is empty or exceeds 256 bytes")


def parse_template(text):
    if not 1 <= len(text.encode()) <= 1024 or has_edge_space(text) or "\\" in text or "\0" in text:
        raise Refused("root templates must use `/` separators: " + text)
    if not text.startswith("${") or "}" not in text[2:]:
        raise Refused("root templates must start with a controlled variable: " + text)
    name, rest = text[2:].split("}", 1)
    if name not in VARIABLES:
        raise Refused("root template uses an unauthorized variable: " + name)
    if "${" in rest or "//" in rest or (rest and not rest.startswith("/")):
        raise Refused("root templates may contain only one leading variable: " + text)
    if not rest:
        return name, []
    segments = rest[1:].split("/")
    if len(segments) > 32 or text.endswith("/"):
        raise Refused("root template contains an invalid path segment: " + text)
    for s in segments:
        if not s or has_edge_space(s) or s in (".", "..") or ":" in s or "\0" in s:
            raise Refused("root template contains an invalid path segment: " + text)
    return name, segments


def protected_content_path(segs):
    f = [fold(s) for s in segs]
    if f and (f[0] in PROTECTED_HOME or (len(f[0]) >= 11 and f[0].startswith("onedrive - "))):
        return True
    if any(s in REPO_META for s in f):
        return True
    if len(f) >= 2 and f[0] == ".local" and f[1] == "share":
        return not (len(f) == 4 and f[2] == "nuget" and f[3] in ("v3-cache", "http-cache"))
    if len(f) >= 2 and f[0] == "library":
        return f[1] in LIBRARY_NAMES or (len(f) >= 3 and (f[1], f[2]) in LIBRARY_PAIRS)
    return False


def is_broad(m):
    k = m["kind"]
    if k in ("all", "not"):
        return True
    if k == "nameGlob":
        return any(v and set(v) <= {"*", "?"} for v in m["values"])
    if k == "allOf":
        return all(is_broad(i) for i in m["items"])
    if k == "anyOf":
        return any(is_broad(i) for i in m["items"])
    return False


def cache_like(segs):
    for s in segs:
        f = fold(s)
        if "cache" in f or f.lstrip("._") in CACHE_WORDS:
            return True
    return False


def protected_segment(segs):
    return any(fold(s) in PROTECTED_SEGMENTS for s in segs)


def app_data_location(var, segs):
    if not segs or protected_segment(segs):
        return False
    if var in ("local_app_data", "roaming_app_data", "user_library", "application_support"):
        return True
    return var == "home" and fold(segs[0]) not in USER_FOLDERS


def explicit_cache(var, segs):
    f = [fold(s) for s in segs]
    if var == "program_data" and len(f) > 3 and f[:3] == ["microsoft", "windows", "wer"] \
            and f[3] in ("temp", "reportqueue", "reportarchive"):
        return True
    if var == "local_app_data":
        if not f:
            return False
        if f[0] == "crashdumps" or "cache" in f[0]:
            return True
    if not f or protected_segment(segs):
        return False
    if var == "home":
        return f[0] not in USER_FOLDERS and cache_like(segs)
    if var in ("local_app_data", "roaming_app_data", "user_library", "application_support"):
        return cache_like(segs)
    return var == "darwin_user_cache"


def shapes(root, var, segs):
    if root["kind"] == "static":
        return [(var, segs)]
    return [(var, segs + ["<selected-child>"] + re.split(r"[/\\]", s)) for s in root["suffixes"]]


def check_values(rid, label, values, extra_bad=""):
    if not 1 <= len(values) <= 64:
        raise Refused(rid + " has an invalid number of " + label + " values")
    seen = set()
    for v in values:
        bounded(label, v)
        if has_edge_space(v) or has_control(v):
            raise Refused(rid + " has an invalid " + label)
        if fold(v) in seen:
            raise Refused(rid + " contains a duplicate " + label)
        seen.add(fold(v))
        if any(c in v for c in extra_bad):
            raise Refused(rid + " uses a path in a " + label)


def check_probe(r, c, depth):
    rid = r["id"]
    if depth > 8:
        raise Refused(rid + " has applicability probes nested too deeply")
    k = c["kind"]
    if k == "applicationInstalled":
        check_values(rid, "application identifier", c["identifiers"])
    elif k == "executableAvailable":
        check_values(rid, "executable name", c["names"], "/\\")
    elif k in ("anyOf", "allOf"):
        if not 1 <= len(c["items"]) <= 64:
            raise Refused(rid + " has invalid applicability probe parameters")
        for item in c["items"]:
            check_probe(r, item, depth + 1)
    elif k != "anyRootExists":
        raise Refused(rid + " uses a condition the generator does not know: " + k)


def check_matcher(rid, m, depth):
    if depth > 8:
        raise Refused(rid + " has matchers nested too deeply")
    k = m["kind"]
    if k in ("nameEquals", "nameGlob", "extensionIn", "pathSegmentIn"):
        values = m["values"]
        if not 1 <= len(values) <= 64:
            raise Refused(rid + " has an invalid number of matcher values")
        seen = set()
        for v in values:
            bounded("matcher value", v)
            if has_edge_space(v) or has_control(v) or "/" in v or "\\" in v:
                raise Refused(rid + " name matcher cannot contain a path")
            if k == "nameGlob" and "**" in v:
                raise Refused(rid + " name glob does not support `**`")
            if fold(v) in seen:
                raise Refused(rid + " contains a duplicate matcher value")
            seen.add(fold(v))
    elif k in ("olderThan", "largerThan", "smallerThan", "maxDepth"):
        if list(m.values())[1] == 0:
            raise Refused(rid + " has invalid matcher parameters")
    elif k in ("allOf", "anyOf"):
        if not 1 <= len(m["items"]) <= 64:
            raise Refused(rid + " has invalid matcher parameters")
        for item in m["items"]:
            check_matcher(rid, item, depth + 1)
    elif k == "not":
        check_matcher(rid, m["item"], depth + 1)


def valid_date(text):
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", text):
        return False
    y, mo, d = int(text[:4]), int(text[5:7]), int(text[8:])
    if y < 2020 or not 1 <= mo <= 12:
        return False
    leap = y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)
    days = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][mo - 1]
    return 1 <= d <= days


def check_expansion(rid, root):
    lists = (root["child_names"], root["child_prefixes"], root["suffixes"])
    if root["kind"] == "static":
        if root["include_all"] or any(lists):
            raise Refused(rid + " gives expansion fields to a static root")
        return
    if root["include_all"] and (root["child_names"] or root["child_prefixes"]):
        raise Refused(rid + " combines all-child expansion with redundant filters")
    if not root["suffixes"] or (not root["include_all"] and not root["child_names"]
                                and not root["child_prefixes"]):
        raise Refused(rid + " has an incomplete child-directory root")
    if any(len(l) > 64 for l in lists):
        raise Refused(rid + " exceeds root expansion limits")
    for label, values in zip(("child name", "child prefix", "root suffix"), lists):
        seen = set()
        for v in values:
            bounded(label, v)
            bad = v != v.lstrip(WHITE) or (label != "child prefix" and v != v.rstrip(WHITE))
            bad = bad or v[0] in "/\\" or v[-1] in "/\\"
            pieces = re.split(r"[/\\]", v)
            bad = bad or any(not p or p in (".", "..") or ":" in p for p in pieces)
            bad = bad or (label != "root suffix" and len(pieces) > 1)
            if bad:
                raise Refused(rid + " contains an invalid " + label + ": " + v)
            if fold(v) in seen:
                raise Refused(rid + " contains a duplicate " + label + ": " + v)
            seen.add(fold(v))


def check_rule(r, path):
    rid = r["id"]
    if not re.fullmatch(r"[a-z0-9._-]{1,128}", rid):
        raise Refused(path + " has an invalid ID")
    if path != "%s/%s/%s.toml" % (r["platform"], r["category"], rid):
        raise Refused("path mismatch: " + path)
    recommended = r["recommended"] if r["recommended"] is not None else r["default"]
    if r["default"] and r["risk"] != "safe":
        raise Refused(rid + " has an unsafe default risk")
    if r["default"] and not recommended:
        raise Refused(rid + " cannot disable the interactive recommendation for an automatic rule")
    if (r["default"] or recommended) and r["risk"] == "recoverable" and \
            not all(root["rebuildable"] for root in r["roots"]):
        raise Refused(rid + " must verify every rebuildable root before recommending recoverable cleanup")
    bounded("verification evidence", r["evidence"])
    if len(r["references"]) > 8:
        raise Refused(rid + " exceeds the verification reference limit")
    seen = set()
    for ref in r["references"]:
        if not 8 <= len(ref.encode()) <= 1024 or not ref.startswith("https://") or \
                any(c in WHITE for c in ref) or has_control(ref) or fold(ref) in seen:
            raise Refused(rid + " contains an invalid verification reference")
        seen.add(fold(ref))
    if not valid_date(r["verified_at"]):
        raise Refused(rid + " has an invalid verification date")
    if not 1 <= len(r["roots"]) <= 32:
        raise Refused(rid + " must have 1-32 roots")
    if not 1 <= len(r["applicability"]) <= 64:
        raise Refused(rid + " must have 1-64 applicability probes")
    for c in r["applicability"]:
        check_probe(r, c, 0)
    keys = set()
    broad = is_broad(r["matcher"])
    for root in r["roots"]:
        var, segs = parse_template(root["template"])
        if r["platform"] not in VARIABLES[var]:
            raise Refused(rid + " uses path variable ${%s}, which is not available on %s" % (var, r["platform"]))
        if fold(root["template"]) in keys:
            raise Refused(rid + " contains a duplicate root")
        keys.add(fold(root["template"]))
        check_expansion(rid, root)
        if any(fold(s) in REPO_META for s in segs):
            raise Refused(rid + " cannot own repository metadata")
        if var == "home":
            if not segs:
                raise Refused(rid + " cannot own the user home directory")
            if protected_content_path(segs) or (fold(segs[0]) in USER_FOLDERS and fold(segs[0]) != "downloads"):
                raise Refused(rid + " cannot own protected user content")
        if var == "user_library" and segs and fold(segs[0]) in LIBRARY_NAMES:
            raise Refused(rid + " cannot own protected Library content")
        if var == "home" and segs == ["Downloads"]:
            m = r["matcher"]
            if m["kind"] != "allOf":
                raise Refused(rid + " cannot use Downloads as a general cleanup root")
            items = m["items"]
            ok = rid == "system.stale-partial-downloads" and r["risk"] == "recoverable" and not r["default"]
            ok = ok and any(i["kind"] == "olderThan" and i["days"] >= 7 for i in items)
            ok = ok and any(i["kind"] == "maxDepth" and i["depth"] <= 3 for i in items)
            ok = ok and any(i["kind"] == "extensionIn" and i["values"] and
                            all(fold(v.lstrip(".")) in PARTIAL_EXTENSIONS for v in i["values"]) for i in items)
            if not ok:
                raise Refused(rid + " does not meet the Downloads safety policy")
        if not broad:
            continue
        root_shapes = shapes(root, var, segs)
        if not r["default"] and root["rebuildable"] and all(app_data_location(v, s) for v, s in root_shapes):
            continue
        if any(not explicit_cache(v, s) for v, s in root_shapes):
            raise Refused(rid + " uses a broad matcher outside an explicit cache root: " + root["template"])
    check_matcher(rid, r["matcher"], 0)
    if r["execution"] == "deleteWholeRoot":
        if r["default"] or r["matcher"]["kind"] != "all" or \
                any(root["kind"] != "static" or not root["rebuildable"] for root in r["roots"]):
            raise Refused(rid + " may delete whole roots only for non-default, rebuildable static roots with an all matcher")
        for root in r["roots"]:
            var, segs = parse_template(root["template"])
            if not segs or protected_segment(segs) or var not in (
                    "local_app_data", "roaming_app_data", "user_library", "application_support", "home") or \
                    (var == "home" and fold(segs[0]) in USER_FOLDERS):
                raise Refused(rid + " may not delete the whole root: " + root["template"])
    if bool(r["processes"]) != r["app_close"]:
        raise Refused(rid + " has inconsistent app-close behavior and process names")
    seen = set()
    for p in r["processes"]:
        bounded("process name", p)
        if has_edge_space(p) or has_control(p) or any(c in p for c in '/\\,"'):
            raise Refused(rid + " process names must be individual executable names")
        if fold(p) in seen:
            raise Refused(rid + " contains a duplicate process name")
        seen.add(fold(p))


def check_catalog(rules):
    seen = {}
    for r in rules:
        path = "%s/%s/%s.toml" % (r["platform"], r["category"], r["id"])
        try:
            check_rule(r, path)
        except Refused as fault:
            message = str(fault)
            if not message.startswith(r["id"]):
                message = path + ": " + message
            raise Refused("declarative rule " + message) from None
        key = (r["platform"], r["id"])
        if key in seen:
            raise Refused("duplicate declarative rule ID on the same platform: %s (%s / %s)" % (r["id"], seen[key], path))
        seen[key] = path
    # Catalog-wide promises that the policies alone do not give.
    for r in rules:
        for root in r["roots"]:
            var, segs = parse_template(root["template"])
            if root["kind"] == "static" and not segs and var != "temp":
                raise Refused(r["id"] + ": only the temporary directory may be a static root without a segment")
        if r["platform"] == "linux" and r["execution"] == "deleteWholeRoot":
            raise Refused(r["id"] + ": linux rules delete matching contents only")
