# Install rules and the Debian package.
#
# Components:
#   app     the desktop app as bin/forkline, its desktop entry and its icons
#   render  bin/forkline-render and its manual page
#   vst3    Forkline.vst3 in lib/vst3
#   lv2     Forkline.lv2 in lib/lv2
#   debdoc  the copyright file and changelog that only the Debian package carries
#
# Everything lands under CMAKE_INSTALL_PREFIX except that the plug-in folders
# can be redirected when the install runs: scripts/install.sh passes
# FORKLINE_VST3_DIR=~/.vst3 and FORKLINE_LV2_DIR=~/.lv2 for a per-user install,
# where hosts look for them.

find_program(FORKLINE_RSVG_CONVERT rsvg-convert)
find_program(FORKLINE_HELP2MAN help2man)
find_program(FORKLINE_GZIP gzip REQUIRED)
if(NOT FORKLINE_RSVG_CONVERT OR NOT FORKLINE_HELP2MAN)
  message(FATAL_ERROR "rsvg-convert (librsvg2-bin) and help2man are needed to build the icons and the manual page; scripts/setup.sh installs them")
endif()

set(forkline_packaging_dir "${CMAKE_CURRENT_LIST_DIR}")
set(forkline_icon_svg "${PROJECT_SOURCE_DIR}/resources/icon/forkline.svg")
set(forkline_share_dir "${CMAKE_BINARY_DIR}/share")

# Application icons: every PNG is rendered from the one SVG, so none can drift.
set(FORKLINE_ICON_SIZES 16 22 24 32 48 64 128 256)
set(forkline_icon_files)
foreach(size ${FORKLINE_ICON_SIZES})
  set(dir "${forkline_share_dir}/icons/hicolor/${size}x${size}/apps")
  add_custom_command(OUTPUT "${dir}/forkline.png"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${FORKLINE_RSVG_CONVERT} --width ${size} --height ${size} --output "${dir}/forkline.png" "${forkline_icon_svg}"
    DEPENDS "${forkline_icon_svg}"
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND forkline_icon_files "${dir}/forkline.png")
endforeach()
add_custom_target(forkline_icons ALL DEPENDS ${forkline_icon_files})

# The renderer's manual page is made from its --help, so the two always agree.
set(forkline_render_man "${forkline_share_dir}/man/man1/forkline-render.1")
add_custom_command(OUTPUT "${forkline_render_man}.gz"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${forkline_share_dir}/man/man1"
  COMMAND ${FORKLINE_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
          "--name=render audio files through the Forkline multiband spectral delay"
          --section=1 --output=${forkline_render_man} $<TARGET_FILE:forkline-render>
  COMMAND ${FORKLINE_GZIP} -9nf "${forkline_render_man}"
  DEPENDS forkline-render
  COMMENT "Generating the forkline-render manual page"
  VERBATIM)
# A source file copied to DESTINATION and compressed there as DESTINATION.gz.
function(forkline_gzipped_copy source destination)
  get_filename_component(folder "${destination}" DIRECTORY)
  add_custom_command(OUTPUT "${destination}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${destination}"
    COMMAND ${FORKLINE_GZIP} -9nf "${destination}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()

set(forkline_app_man "${forkline_share_dir}/man/man1/forkline.1")
forkline_gzipped_copy("${forkline_packaging_dir}/forkline.1" "${forkline_app_man}")
add_custom_target(forkline_man ALL DEPENDS "${forkline_render_man}.gz" "${forkline_app_man}.gz")

set(forkline_changelog "${forkline_share_dir}/doc/forkline/changelog.Debian")
forkline_gzipped_copy("${forkline_packaging_dir}/changelog" "${forkline_changelog}")
add_custom_target(forkline_changelog ALL DEPENDS "${forkline_changelog}.gz")

# --- install rules ---------------------------------------------------------
# Installed binaries are stripped (cpack and scripts/install.sh ask for it) the
# way install(TARGETS) strips its own; the app and the plug-ins need the same
# done by hand, as they are copied under other names or as whole folders.
set(forkline_strip_code "
  function(forkline_strip path)
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${path}\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"could not strip \${path}\")
      endif()
    endif()
  endfunction()")
install(CODE "${forkline_strip_code}" COMPONENT app)
install(PROGRAMS $<TARGET_FILE:Forkline_Standalone> DESTINATION bin RENAME forkline COMPONENT app)
install(CODE "forkline_strip(\"\${CMAKE_INSTALL_PREFIX}/bin/forkline\")" COMPONENT app)
install(FILES "${forkline_packaging_dir}/forkline.desktop" DESTINATION share/applications COMPONENT app)
install(FILES "${forkline_icon_svg}" DESTINATION share/icons/hicolor/scalable/apps COMPONENT app)
foreach(size ${FORKLINE_ICON_SIZES})
  install(FILES "${forkline_share_dir}/icons/hicolor/${size}x${size}/apps/forkline.png"
          DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT app)
endforeach()
install(FILES "${forkline_app_man}.gz" DESTINATION share/man/man1 COMPONENT app)

install(TARGETS forkline-render RUNTIME DESTINATION bin COMPONENT render)
install(FILES "${forkline_render_man}.gz" DESTINATION share/man/man1 COMPONENT render)

# A plug-in bundle is a folder; its destination may be given when installing.
function(forkline_install_bundle target component variable default_dir binary_in_bundle)
  get_target_property(bundle ${target} JUCE_PLUGIN_ARTEFACT_FILE)
  get_filename_component(bundle_name "${bundle}" NAME)
  install(CODE "${forkline_strip_code}
    if(NOT \"\${${variable}}\" STREQUAL \"\")
      set(forkline_dest \"\${${variable}}\")
    else()
      set(forkline_dest \"\${CMAKE_INSTALL_PREFIX}/${default_dir}\")
    endif()
    file(INSTALL \"${bundle}\" DESTINATION \"\${forkline_dest}\" USE_SOURCE_PERMISSIONS)
    forkline_strip(\"\${forkline_dest}/${bundle_name}/${binary_in_bundle}\")"
    COMPONENT ${component})
endfunction()
forkline_install_bundle(Forkline_VST3 vst3 FORKLINE_VST3_DIR lib/vst3
  "Contents/${JUCE_TARGET_ARCHITECTURE}-linux/$<TARGET_FILE_NAME:Forkline_VST3>")
forkline_install_bundle(Forkline_LV2 lv2 FORKLINE_LV2_DIR lib/lv2 "$<TARGET_FILE_NAME:Forkline_LV2>")

install(FILES "${forkline_packaging_dir}/copyright" "${forkline_changelog}.gz"
        DESTINATION share/doc/forkline COMPONENT debdoc)

# --- the Debian package ----------------------------------------------------
# cpack -G DEB (in the build folder) writes forkline_<version>-<release>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME forkline)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kestrelab")
set(CPACK_PACKAGE_CONTACT "Kestrelab <packages@kestrelab.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multiband spectral delay (desktop app, VST3 and LV2)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL app render vst3 lv2 debdoc)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${FORKLINE_MAKER_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_FILE "${forkline_packaging_dir}/description")
include(CPack)
