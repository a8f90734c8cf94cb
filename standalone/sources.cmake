# The desktop app: the settings location is shared code (the tests use it); the
# application class replaces the framework's default one in the app only.
target_sources(Forkline PRIVATE standalone/SettingsLocation.cpp)
target_sources(Forkline_Standalone PRIVATE standalone/StandaloneApp.cpp)
target_compile_definitions(Forkline_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
