target_sources(Forkline PRIVATE editor/PluginEditor.cpp editor/EditorLogic.cpp editor/EditorPainting.cpp editor/EditorHelp.cpp)
target_sources(Forkline PRIVATE editor/KnobControls.cpp editor/OnScreenConstrainer.cpp editor/ShapeDisplay.cpp editor/ControlHelp.cpp editor/PresetChooser.cpp
  editor/UserPresetActions.cpp editor/EditorPresets.cpp editor/CompareButtons.cpp editor/PageTabs.cpp editor/PlayPage.cpp)
