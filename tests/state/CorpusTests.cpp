// Blobs kept from fuzzing runs (and the seeds they grew from), replayed as a
// table: each one must load or be ignored without a fault.
#include "StateInvariants.h"
#include "StateTestSupport.h"
#include <gtest/gtest.h>

using namespace forkline;
using namespace forkline::test;

TEST (StateCorpus, EveryStoredBlobLoadsOrIsIgnoredCleanly)
{
    const juce::File dir (FORKLINE_STATE_CORPUS);
    auto files = dir.findChildFiles (juce::File::findFiles, false, "*");
    files.sort();
    ASSERT_FALSE (files.isEmpty()) << "no blobs in " << dir.getFullPathName();

    // One processor that has been through all earlier blobs, as a host that
    // keeps loading states would be, and one fresh from a known state.
    ForklineAudioProcessor longLived, scratch;
    makeNonDefault (longLived);

    for (const auto& file : files)
    {
        juce::MemoryBlock blob;
        ASSERT_TRUE (file.loadFileAsData (blob)) << file.getFileName();

        ForklineAudioProcessor known;
        makeNonDefault (known);
        EXPECT_EQ (checkStateLoad (known, scratch, blob.getData(), blob.getSize()), "") << file.getFileName();
        EXPECT_EQ (checkStateLoad (longLived, scratch, blob.getData(), blob.getSize()), "") << file.getFileName();
    }
}
