# Sources of the components unit: look and feel, palette, badge, pill, band view.
target_sources(Forkline PRIVATE
  components/Palette.cpp
  components/GravetoneLookAndFeel.cpp
  components/BrandBadge.cpp
  components/PillToggleButton.cpp
  components/BandSpectrumComponent.cpp
  components/ShowingWatcher.cpp)
