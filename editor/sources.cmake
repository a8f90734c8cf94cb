target_sources(Forkline PRIVATE editor/PluginEditor.cpp)
