# What `zelvar.sh package` puts in the .deb: the programs and their manual pages, the unit
# and its user, the database scripts, the documentation and the copyright file.
include(GNUInstallDirs)

install(TARGETS zelvar zelvar-sim zelvarctl zelvar-db zelvar-finger zelvar-orvalo
        RUNTIME DESTINATION bin)

# The manual pages are written by hand in packaging/man; installed compressed, as Debian
# keeps them (-n: no name or time stamp, so a rebuild gives the same bytes).
set(zelvar_man_pages zelvar zelvarctl zelvar-db zelvar-sim zelvar-finger zelvar-orvalo)
set(zelvar_man_outputs)
foreach(page IN LISTS zelvar_man_pages)
  set(out ${PROJECT_BINARY_DIR}/man/${page}.1)
  add_custom_command(
    OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1 ${out}
    COMMAND gzip -9nf ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1
    VERBATIM)
  list(APPEND zelvar_man_outputs ${out}.gz)
endforeach()
add_custom_target(zelvar_man_pages ALL DEPENDS ${zelvar_man_outputs})
install(FILES ${zelvar_man_outputs} DESTINATION share/man/man1)
install(FILES packaging/copyright DESTINATION share/doc/zelvar)
install(FILES db/schema.sql db/procedures.sql db/demo.sql db/upgrade-2.sql db/upgrade-3.sql
        DESTINATION share/zelvar/db)
# The Wireshark dissector of the link captures (docs/operations.md says how to load it).
install(FILES packaging/wireshark/zelvar.lua DESTINATION share/zelvar/wireshark)
install(FILES packaging/zelvar.service DESTINATION lib/systemd/system)
install(FILES packaging/zelvar.sysusers DESTINATION lib/sysusers.d RENAME zelvar.conf)
install(FILES README.md DESTINATION share/doc/zelvar)
install(DIRECTORY docs/ DESTINATION share/doc/zelvar FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvar)
set(CPACK_PACKAGE_VENDOR "Zelvar")
set(CPACK_PACKAGE_VERSION ${ZELVAR_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Device-communication server for pedestrian access-control terminals")
set(CPACK_PACKAGE_CONTACT "Zelvar <zelvar@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries the programs link are found by dpkg-shlibdeps; the database driver and
# the embedded engine are loaded at run time, and so are Qt's Portuguese texts: they are
# named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-ibase, firebird3.0-server-core, firebird3.0-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/debian/postinst;${PROJECT_SOURCE_DIR}/packaging/debian/prerm;${PROJECT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
