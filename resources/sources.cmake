# The two embedded typefaces and their licence texts, compiled in as byte arrays.
# The font files are fetched once by scripts/fetch-fonts.sh (pinned versions,
# checked sums) into a git-ignored cache; after that no build needs the network.
get_filename_component(forkline_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(FORKLINE_FONTS_DIR "${forkline_root}/.fonts-cache" CACHE PATH "Where the fetched font files are kept")
set(forkline_font_files
  "${FORKLINE_FONTS_DIR}/RobotoMono-Regular.ttf"
  "${FORKLINE_FONTS_DIR}/SpaceMono-Bold.ttf")

set(forkline_fonts_missing FALSE)
foreach(font ${forkline_font_files})
  if(NOT EXISTS "${font}")
    set(forkline_fonts_missing TRUE)
  endif()
endforeach()
if(forkline_fonts_missing)
  message(STATUS "Fetching the embedded fonts")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "FORKLINE_FONTS_DIR=${FORKLINE_FONTS_DIR}"
            "${forkline_root}/scripts/fetch-fonts.sh"
    RESULT_VARIABLE forkline_fetch_result)
  if(NOT forkline_fetch_result EQUAL 0)
    message(FATAL_ERROR "The embedded fonts are missing from ${FORKLINE_FONTS_DIR} and could not be fetched; run scripts/fetch-fonts.sh")
  endif()
endif()

juce_add_binary_data(ForklineFonts
  HEADER_NAME ForklineFonts.h
  NAMESPACE ForklineFonts
  SOURCES
    ${forkline_font_files}
    "${CMAKE_CURRENT_LIST_DIR}/fonts/OFL-RobotoMono.txt"
    "${CMAKE_CURRENT_LIST_DIR}/fonts/OFL-SpaceMono.txt")
set_target_properties(ForklineFonts PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Forkline PRIVATE ForklineFonts)
