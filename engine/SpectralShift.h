#pragma once

#include <vector>

namespace forkline
{
// Moves every partial of a stream of spectra (frames a hop of N / 4 apart, N / 2
// + 1 interleaved complex bins) by a frequency ratio, keeping it whole and in
// tune. Each frame's spectral peaks split the bins into regions, one peak
// each, bounded by the quietest bin between two peaks. A region moves as a
// block by the whole number of bins that brings its peak nearest the shifted
// frequency, and turns by a
// phase that advances every frame by the shift in frequency times the hop, so
// that from frame to frame the partial runs at the shifted frequency exactly,
// whatever the rounding of its bins. The peak's frequency comes from its
// phase's advance since the previous frame (from the magnitudes around it
// where that is out of reach); the phase is carried from the region that held
// the peak's bin in the previous frame.
//
// Nothing is added: every bin moves to at most one place, and where two
// regions land on one bin the louder one keeps it, so a frame's energy never
// grows. What lands past the top or below the bottom of the spectrum is
// dropped, and the DC and Nyquist bins are never moved (they carry only half
// the energy of the others).
class SpectralShift
{
public:
    // Sizes the state for the largest FFT. Allocates.
    void prepare();
    // Forgets the previous frame and every phase: the next frame starts afresh. Allocates nothing.
    void reset() noexcept;

    // The frequency ratio the next frames are moved by (2^(semitones / 12)).
    void setRatio (double newRatio) noexcept { ratio = newRatio; }
    double getRatio() const noexcept { return ratio; }

    // Moves one frame of numBins bins in place; frames must follow each other a hop apart.
    void process (float* spectrum, int numBins) noexcept;

private:

    double ratio = 1.0;
    // The frame before and this one as they came, their bins' powers, and the
    // power of what each bin of the moved frame holds so far.
    std::vector<float> previous, current, power, keptPower;
    // The phase each bin's region turned by in the last frame, and in this one.
    std::vector<float> regionPhase, nextRegionPhase;
    std::vector<int> peaks;
    // Per peak of this frame: what its move is worked out from, and the move.
    std::vector<double> peakBin, peakTowards, peakRho, advanceRe, advanceIm, peakQuarterTurns, lastPhase, peakOffset;
    std::vector<float> peakCos, peakSin, peakPhase;
    bool havePrevious = false;
    int previousBins = 0;
};
} // namespace forkline
