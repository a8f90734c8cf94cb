# The Windows build's libraries: static MinGW builds of FFTW, libpng and
# libjpeg-turbo made by scripts/build-windows.sh from Debian's sources, and
# Debian's MinGW zlib. The framework links its image libraries through
# pkg-config only on Linux, so here they are given to its modules directly.
set(FORKLINE_WINDOWS_DEPS "$ENV{FORKLINE_WINDOWS_DEPS}" CACHE PATH "Prefix of the static Windows dependencies")
if(NOT EXISTS "${FORKLINE_WINDOWS_DEPS}/lib/libfftw3f.a")
  message(FATAL_ERROR "No Windows dependencies in '${FORKLINE_WINDOWS_DEPS}': run scripts/build-windows.sh")
endif()

set(forkline_mingw_root "/usr/x86_64-w64-mingw32")
add_library(forkline_windows_zlib INTERFACE)
target_link_libraries(forkline_windows_zlib INTERFACE "${forkline_mingw_root}/lib/libz.a")
target_include_directories(forkline_windows_zlib INTERFACE "${forkline_mingw_root}/include")

add_library(forkline_windows_images INTERFACE)
target_link_libraries(forkline_windows_images INTERFACE
  "${FORKLINE_WINDOWS_DEPS}/lib/libpng16.a" "${FORKLINE_WINDOWS_DEPS}/lib/libjpeg.a" forkline_windows_zlib)
# The shim folder comes first: its jpeglib.h settles libjpeg's boolean type.
target_include_directories(forkline_windows_images INTERFACE
  "${FORKLINE_WINDOWS_DEPS}/include/shim" "${FORKLINE_WINDOWS_DEPS}/include")

# Nothing on Windows reads compressed audio formats, and the framework's
# browser and web-view pieces stay out; every target compiles the framework so.
add_compile_definitions(JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_USE_WIN_WEBVIEW2=0)
add_library(PkgConfig::AUDIOCODECS INTERFACE IMPORTED)

# FFTW under the names pkg-config gives it on Linux, which the engine links.
add_library(PkgConfig::FFTW3F INTERFACE IMPORTED)
set_target_properties(PkgConfig::FFTW3F PROPERTIES
  INTERFACE_LINK_LIBRARIES "${FORKLINE_WINDOWS_DEPS}/lib/libfftw3f.a"
  INTERFACE_INCLUDE_DIRECTORIES "${FORKLINE_WINDOWS_DEPS}/include")
set(FFTW3F_THREADS_LIBRARY "${FORKLINE_WINDOWS_DEPS}/lib/libfftw3f_threads.a")

# The framework's module targets are interface libraries compiled into each
# product, so the libraries follow them wherever they go.
target_link_libraries(juce_core INTERFACE forkline_windows_zlib)
target_link_libraries(juce_graphics INTERFACE forkline_windows_images)
