# Builds glibc locales from their sources into DIR, one folder per name in LOCALES, the names
# separated by commas ("ru_RU.UTF-8": source ru_RU, character map UTF-8), for tests run with
# LOCPATH=DIR.
# A locale that cannot be built is only reported: the tests that need it skip themselves.
find_program(LOCALEDEF localedef)
file(MAKE_DIRECTORY "${DIR}")
string(REPLACE "," ";" LOCALES "${LOCALES}")
foreach(locale IN LISTS LOCALES)
    if(EXISTS "${DIR}/${locale}/LC_MESSAGES")
        continue()
    endif()
    if(NOT LOCALEDEF)
        message(WARNING "localedef is not installed; cannot build ${locale}")
        continue()
    endif()
    string(REGEX REPLACE "\\..*$" "" source "${locale}")
    string(REGEX REPLACE "^[^.]*\\." "" charmap "${locale}")
    execute_process(COMMAND "${LOCALEDEF}" -i "${source}" -f "${charmap}" "${DIR}/${locale}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # localedef also fails on mere warnings, so the written files decide.
    if(NOT EXISTS "${DIR}/${locale}/LC_MESSAGES")
        file(REMOVE_RECURSE "${DIR}/${locale}")
        message(WARNING "could not build the locale ${locale} (${result}): ${output}")
    endif()
endforeach()
