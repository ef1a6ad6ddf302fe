# SPDX-License-Identifier: MIT
# The version stands once, in project(VERSION); the metainfo's newest release, the Debian
# changelog and CHANGELOG.md must carry the same number.
file(READ ${SOURCE_DIR}/data/${APP_ID}.metainfo.xml metainfo)
string(REGEX MATCH "<release version=\"([^\"]+)\"" _ "${metainfo}")
set(metainfo_version "${CMAKE_MATCH_1}")
file(STRINGS ${SOURCE_DIR}/debian/changelog debian_first LIMIT_COUNT 1)
string(REGEX MATCH "^[^ ]+ \\(([^)-]+)(-[^)]*)?\\)" _ "${debian_first}")
set(debian_version "${CMAKE_MATCH_1}")
file(READ ${SOURCE_DIR}/CHANGELOG.md changelog)
string(REGEX MATCH "\n## ([0-9][^ \n]*)" _ "${changelog}")
set(changelog_version "${CMAKE_MATCH_1}")
foreach(where metainfo debian changelog)
  if(NOT "${${where}_version}" STREQUAL "${VERSION}")
    message(FATAL_ERROR "${where} says '${${where}_version}', the project ${VERSION}")
  endif()
endforeach()
