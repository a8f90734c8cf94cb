# The desktop app: the settings location is shared code (the tests use it); the
# application class replaces the framework's default one in the app only.
# The notice about the muted input is shared code too, so the tests can lay it out,
# and so are the wake for input waiting in the X library's queue, the tap
# tempo's count and the checks made before the framework starts, so they can
# drive them.
target_sources(Forkline PRIVATE standalone/SettingsLocation.cpp standalone/MutedInputBanner.cpp standalone/QueuedInputWake.cpp
                                standalone/TapTempo.cpp standalone/AppStart.cpp)
target_sources(Forkline_Standalone PRIVATE standalone/StandaloneApp.cpp standalone/AppWindow.cpp)
target_compile_definitions(Forkline_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
                                                       JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)

# The app's window icon, drawn at run time from the one icon source.
juce_add_binary_data(ForklineIcon
  HEADER_NAME ForklineIcon.h
  NAMESPACE ForklineIcon
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/../resources/icon/forkline.svg")
set_target_properties(ForklineIcon PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Forkline_Standalone PRIVATE ForklineIcon)

# JACK in the desktop app's device panel, next to ALSA. The framework loads
# libjack when it scans for devices, so nothing links against it and the app
# still starts where JACK is not installed. The device code lives in the shared
# code, so the plug-ins carry it too but never open a device.
target_compile_definitions(Forkline PRIVATE JUCE_JACK=1)
