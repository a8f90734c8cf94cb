// What a user may type into a knob's value box, and what it is read as.
#include "editor/TypedValue.h"
#include <gtest/gtest.h>

using forkline::typed::Unit;

TEST (TypedEntry, TextIsReadInTheKnobsUnit)
{
    struct Row
    {
        const char* text;
        Unit unit;
        std::optional<double> expected;
    };
    const std::vector<Row> rows {
        { "400", Unit::milliseconds, 400.0 },
        { "400 ms", Unit::milliseconds, 400.0 },
        { " 1.5s ", Unit::milliseconds, 1500.0 },
        { "0,25 s", Unit::milliseconds, 250.0 },
        { "400 Hz", Unit::milliseconds, std::nullopt },
        { "35 %", Unit::percent, 35.0 },
        { "-20%", Unit::percent, -20.0 },
        { "+7", Unit::percent, 7.0 },
        { "35 ms", Unit::percent, std::nullopt },
        { "1.2 kHz", Unit::highCut, 1200.0 },
        { "800hz", Unit::lowCut, 800.0 },
        { "2k", Unit::hertz, 2000.0 },
        { "OFF", Unit::lowCut, 20.0 },
        { "off", Unit::highCut, 20.0 },
        { "off", Unit::hertz, std::nullopt },
        { "", Unit::milliseconds, std::nullopt },
        { "abc", Unit::percent, std::nullopt },
        { "-", Unit::percent, std::nullopt },
        { "1.2.3", Unit::milliseconds, std::nullopt },
        { "12 parsecs", Unit::milliseconds, std::nullopt },
    };
    for (const auto& row : rows)
    {
        const auto value = forkline::typed::parse (row.text, row.unit, 20.0);
        EXPECT_EQ (value.has_value(), row.expected.has_value()) << "'" << row.text << "'";
        if (value && row.expected)
            EXPECT_DOUBLE_EQ (*value, *row.expected) << "'" << row.text << "'";
    }
}

TEST (TypedEntry, NamesAreFoundWhateverTheirCaseAndSpaces)
{
    const juce::StringArray names { "1/16", "1/8D", "1/4T" };
    EXPECT_EQ (forkline::typed::parseName ("1/8d", names), 1);
    EXPECT_EQ (forkline::typed::parseName (" 1 / 4T", names), 2);
    EXPECT_FALSE (forkline::typed::parseName ("1/3", names).has_value());
}
