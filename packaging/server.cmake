# The second package of the same build, nadilka-server (included by deb.cmake): the tables server
# in /usr/sbin, the pictures it replays tapes with and the browser version's site in
# /usr/share/nadilka-server, a systemd unit, its options in /etc/default and a site for nginx
# (not enabled). The site comes from the web build: scripts/package builds it when it is missing
# and passes its folder as NADILKA_SERVER_SITE.
set(NADILKA_SERVER_SITE "" CACHE PATH "The browser version's site (scripts/web --build makes build-web/site)")
if(NOT EXISTS "${NADILKA_SERVER_SITE}/index.html")
  message(FATAL_ERROR "NADILKA_SERVER_SITE (${NADILKA_SERVER_SITE}) holds no site: run scripts/web --build")
endif()
set(NADILKA_SERVER_DATA_DIR share/nadilka-server)

install(TARGETS nadilka-server RUNTIME DESTINATION sbin COMPONENT server)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/sbin/nadilka-server\" COMMAND_ERROR_IS_FATAL ANY)
  endif()
" COMPONENT server)
# Its --run-folder: the pictures of this build, which a tape's header names by their hash.
install(DIRECTORY ${NADILKA_GAME_DIR}/pictures DESTINATION ${NADILKA_SERVER_DATA_DIR} COMPONENT server)
install(DIRECTORY ${NADILKA_SERVER_SITE}/ DESTINATION ${NADILKA_SERVER_DATA_DIR}/site COMPONENT server)
# Paths outside /usr (CPACK_SET_DESTDIR below puts them into the package, not onto this machine).
install(FILES server/nadilka-server.service DESTINATION /lib/systemd/system COMPONENT server)
install(FILES server/nadilka-server.default DESTINATION /etc/default RENAME nadilka-server COMPONENT server)
install(FILES server/nginx-site DESTINATION /etc/nginx/sites-available RENAME nadilka COMPONENT server)
install(FILES server/nginx-api.conf DESTINATION /etc/nginx/snippets RENAME nadilka-api.conf COMPONENT server)

set(NADILKA_SERVER_GZIPPED)
foreach(pair "server/nadilka-server.8;nadilka-server.8.gz" "server/changelog;server-changelog.gz"
             "../docs/SERVER.md;SERVER.md.gz")
  list(GET pair 0 src)
  list(GET pair 1 out)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${out}
    COMMAND ${NADILKA_GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${src} > ${CMAKE_CURRENT_BINARY_DIR}/${out}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  list(APPEND NADILKA_SERVER_GZIPPED ${CMAKE_CURRENT_BINARY_DIR}/${out})
endforeach()
add_custom_target(deb_server_docs ALL DEPENDS ${NADILKA_SERVER_GZIPPED})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nadilka-server.8.gz DESTINATION share/man/man8 COMPONENT server)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/server-changelog.gz DESTINATION share/doc/nadilka-server
  RENAME changelog.gz COMPONENT server)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/SERVER.md.gz server/copyright DESTINATION share/doc/nadilka-server
  COMPONENT server)

set(CPACK_SET_DESTDIR ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME nadilka)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME nadilka-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION games)
# The libraries (libsqlite3, libpq, libutf8proc, libssl) from dpkg-shlibdeps; deb-systemd-helper
# for the maintainer scripts.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "nginx, libnginx-mod-http-brotli-static, postgresql")
# The game's X fonts are nothing to a server.
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/server/conffiles ${CMAKE_CURRENT_SOURCE_DIR}/server/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/server/prerm ${CMAKE_CURRENT_SOURCE_DIR}/server/postrm)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "shared high-score tables of the game Nadílka
nadilka-server keeps the shared high-score tables of the Christmas arcade game
Nadílka (package nadilka) and serves the game's browser version beside them.
A score is kept only when the server has replayed the game's tape and the game
ended with exactly the points claimed.

The package runs it as a systemd service on 127.0.0.1:8642 with an SQLite
database in /var/lib/nadilka (PostgreSQL works too) and brings a site for nginx
in front of it, not enabled.")
# Each package's summary is the first line of its component's description: CPack would put the
# one CPACK_PACKAGE_DESCRIPTION_SUMMARY before both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
