# FaxdbdProcess runs the built faxdbd (and faxdb to create its databases): pass their paths in and
# build them before any test that uses the fixture.
target_link_libraries(test_support PUBLIC protocol)
target_compile_definitions(test_support PUBLIC FAXDBD_PATH="$<TARGET_FILE:faxdbd>" FAXDB_PATH="$<TARGET_FILE:faxdb>")
add_dependencies(test_support faxdbd faxdb)
