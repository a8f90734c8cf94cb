target_sources(Forkline PRIVATE
  processor/ParameterLayout.cpp
  processor/PluginProcessor.cpp
  processor/LfoShapes.cpp
  processor/PluginState.cpp
  processor/FactoryPresets.cpp
  processor/Programs.cpp
  processor/EditHistory.cpp
  processor/EditTarget.cpp
  processor/UserPresets.cpp
  processor/SoundSlots.cpp
  processor/MessageThreadPause.cpp)
