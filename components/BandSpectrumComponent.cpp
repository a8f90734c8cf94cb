#include "components/BandSpectrumComponent.h"

// Work in progress: the interface compiles; painting, analysis and editing follow.
BandSpectrumComponent::BandSpectrumComponent (ForklineAudioProcessor& p) : processor (p) {}
BandSpectrumComponent::~BandSpectrumComponent() { stopTimer(); }
void BandSpectrumComponent::setSelectedBand (int band) { selectedBand = band < 0 ? -1 : juce::jlimit (0, 9, band); repaint(); }
void BandSpectrumComponent::mouseMove (const juce::MouseEvent&) {}
void BandSpectrumComponent::mouseDown (const juce::MouseEvent&) {}
void BandSpectrumComponent::mouseDrag (const juce::MouseEvent&) {}
void BandSpectrumComponent::mouseUp (const juce::MouseEvent&) {}
void BandSpectrumComponent::mouseDoubleClick (const juce::MouseEvent&) {}
void BandSpectrumComponent::paint (juce::Graphics&) {}
void BandSpectrumComponent::timerCallback() {}
