# Writes OUTPUT with the commit id of SOURCE_DIR, touching it only when the id
# changed. Without git or a repository the id is forty zeros.
set(sha "")
find_program(GIT git)
if(GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse HEAD
        OUTPUT_VARIABLE sha OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        set(sha "")
    endif()
endif()
string(TOLOWER "${sha}" sha)
# CMake's regular expressions have no counted repetition: the length is
# checked on its own.
string(LENGTH "${sha}" sha_length)
if(NOT sha MATCHES "^[0-9a-f]+$" OR NOT sha_length EQUAL 40)
    set(sha "0000000000000000000000000000000000000000")
endif()
set(content "// Generated at build time.\nnamespace tessary::app { extern const char kBuildGitSha[] = \"${sha}\"; }\n")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
else()
    set(old "")
endif()
if(NOT old STREQUAL content)
    file(WRITE ${OUTPUT} "${content}")
endif()
