# Sources of the components unit: look and feel, palette, badge, pill, band view, tick pacing.
target_sources(Forkline PRIVATE
  components/Palette.cpp
  components/GravetoneLookAndFeel.cpp
  components/BrandBadge.cpp
  components/PillToggleButton.cpp
  components/BandSpectrumComponent.cpp
  components/BandSpectrumPainting.cpp
  components/BandViewGeometry.cpp
  components/BandViewRepaintTracker.cpp
  components/BandDelayDrag.cpp
  components/SpectrumAnalyser.cpp
  components/ShowingWatcher.cpp
  components/TickPacer.cpp)
