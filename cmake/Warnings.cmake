# The project's warning level, and the framework's warnings kept out of it.
#
# forkline_warnings: what every target of ours links for its warnings, the
# framework's recommended set; with GCC a warning in our code fails the build.
option(FORKLINE_WARNINGS_AS_ERRORS "A warning in the project's own code fails the build" ON)
add_library(forkline_warnings INTERFACE)
target_link_libraries(forkline_warnings INTERFACE juce::juce_recommended_warning_flags)
if(FORKLINE_WARNINGS_AS_ERRORS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(forkline_warnings INTERFACE -Werror)
endif()

# The framework's headers are system headers to our code: what they warn
# about is theirs to fix, and a new compiler's complaint about them must not
# fail our build.
function(forkline_framework_headers_as_system)
  get_property(modules GLOBAL PROPERTY _juce_module_names)
  foreach(target IN LISTS modules ITEMS juce_vst3_headers juce_lilv_headers juce_ara_headers)
    if(TARGET ${target})
      get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
      if(dirs)
        set_property(TARGET ${target} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dirs})
      endif()
    endif()
  endforeach()
endfunction()

# Every directory of the project, for the source properties below (they hold
# per directory, and the framework's sources are compiled in several).
function(forkline_directories_under dir out)
  set(found "${dir}")
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    forkline_directories_under("${child}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The framework's module compilation units (juce_core.cpp, the plug-in client
# wrappers...) are handed to our targets as their sources by juce_add_* and
# the module targets; they are the framework's code, built without warnings.
# Called once at the end of the top-level list file, after every target.
function(forkline_quiet_framework_sources)
  file(GLOB units LIST_DIRECTORIES false
    "${JUCE_MODULES_DIR}/*/*.cpp" "${JUCE_MODULES_DIR}/*/*.c" "${JUCE_MODULES_DIR}/*/*.mm")
  forkline_directories_under("${PROJECT_SOURCE_DIR}" dirs)
  set_property(SOURCE ${units} DIRECTORY ${dirs} APPEND PROPERTY COMPILE_OPTIONS -w)
endfunction()
