# Every library the build takes from the system, found once here; the folders only link the targets.
# The Debian packages that provide them are listed in scripts/install-deps.sh.

# The client, its tools and their tests (Test: QTest in the window tests and the history benchmark).
set(fax_qt_components Core Gui Widgets Network)
if(FAX_BUILD_TESTS)
    list(APPEND fax_qt_components Test)
endif()
find_package(Qt6 REQUIRED COMPONENTS ${fax_qt_components})

find_package(PkgConfig REQUIRED)
# Argon2id and signatures: the member guard, password protection, the release format and the
# stand-in gateway library.
pkg_check_modules(sodium REQUIRED IMPORTED_TARGET libsodium)
# Documents to fax pages.
pkg_check_modules(poppler_qt6 REQUIRED IMPORTED_TARGET poppler-qt6)
pkg_check_modules(libtiff REQUIRED IMPORTED_TARGET libtiff-4)
# The history export.
pkg_check_modules(xlsxwriter REQUIRED IMPORTED_TARGET xlsxwriter)
find_package(ZLIB REQUIRED)

# TLS of the data server and of its clients.
find_package(OpenSSL REQUIRED)
# The data server's two databases.
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
find_package(Threads REQUIRED)

# Standalone asio (Debian libasio-dev), header-only: the data server's network front, its request
# handler and everything that runs a request as a coroutine link this target.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED DOC "standalone asio (Debian package libasio-dev)")
add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# asio picks its handler allocator by a libstdc++ macro that only a standard header read before
# asio defines: a file that includes asio first would allocate with new and free with free().
# Stated for every file that includes asio, all of them pick aligned_alloc and free alike.
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_HAS_STD_ALIGNED_ALLOC=1)

if(FAX_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
    # tests/layering compiles probes with the rooms' own compile commands.
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()
if(FAX_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
