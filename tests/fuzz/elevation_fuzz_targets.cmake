# The elevation decoders' fuzz targets: the response and request lines, the disk-cleanup helper
# reply, and the peer check's TCP table. Included by CMakeLists.txt.

set(ELEVATION_FUZZ_SOURCES
  ${JSON_READER_SOURCES}
  "${SORRELBAY_ROOT}/src/base/utf.cpp"
  "${SORRELBAY_ROOT}/src/base/blake3.cpp"
  "${SORRELBAY_ROOT}/src/base/hex.cpp"
  "${SORRELBAY_ROOT}/src/platform/posix/sha256_openssl.cpp"
  "${SORRELBAY_ROOT}/src/base/constant_time.cpp"
  "${SORRELBAY_ROOT}/src/base/json/json_text_writer.cpp"
  "${SORRELBAY_ROOT}/src/base/io_error.cpp"
  "${SORRELBAY_ROOT}/src/platform/contracts/platform_error.cpp"
  "${SORRELBAY_ROOT}/src/platform/posix/io_error_posix.cpp"
  "${SORRELBAY_ROOT}/src/platform/elevation/strict_message.cpp"
  "${SORRELBAY_ROOT}/src/platform/elevation/privileged_request.cpp"
  "${SORRELBAY_ROOT}/src/platform/elevation/elevation_protocol.cpp"
  "${SORRELBAY_ROOT}/src/platform/elevation/elevation_identity.cpp"
  "${SORRELBAY_ROOT}/src/platform/elevation/elevation_peer.cpp"
  "${SORRELBAY_ROOT}/src/platform/elevation/helper_requests.cpp"
  "${SORRELBAY_ROOT}/src/platform/elevation/disk_cleanup_helper_reply.cpp")
list(REMOVE_DUPLICATES ELEVATION_FUZZ_SOURCES)
find_package(OpenSSL REQUIRED)

foreach(target elevation_protocol_fuzz disk_cleanup_helper_reply_fuzz elevation_peer_table_fuzz)
  add_executable(${target} ${target}.cpp ${ELEVATION_FUZZ_SOURCES})
  target_include_directories(${target} PRIVATE "${SORRELBAY_ROOT}/src")
  target_compile_options(${target} PRIVATE ${FUZZ_FLAGS} -Wall -Wextra -Wpedantic)
  target_link_options(${target} PRIVATE ${FUZZ_FLAGS})
  target_link_libraries(${target} PRIVATE OpenSSL::Crypto)
endforeach()
