target_sources(Forkline PRIVATE
  processor/Parameters.cpp
  processor/PluginProcessor.cpp
  processor/SpectralDelay.cpp
  processor/FftEngine.cpp
  processor/Modulation.cpp
  processor/LfoShapes.cpp
  processor/PluginState.cpp
  processor/AnalysisFeed.cpp)
