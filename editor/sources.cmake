target_sources(Forkline PRIVATE editor/PluginEditor.cpp editor/EditorLogic.cpp editor/EditorPainting.cpp)
target_sources(Forkline PRIVATE editor/KnobControls.cpp editor/ShapeDisplay.cpp)
