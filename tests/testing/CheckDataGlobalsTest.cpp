// The sanitized test programs register with the address sanitizer only
// their own globals, not the undefined-behaviour checks' data: an overflow of
// a global array or of a string literal is still caught, and a check still
// names its place and its types.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)

namespace {

int g_numbers[4] = {1, 2, 3, 4};
volatile int g_past = 4;  // one past the end, out of the compiler's sight

void readPastAGlobalArray()
{
    const int* numbers = g_numbers;
    std::printf("%d\n", numbers[g_past]);
}

void readPastAStringLiteral()
{
    const char* text = "four";
    std::printf("%d\n", text[g_past + 1]);
}

void overflowASignedInteger()
{
    volatile int big = INT_MAX;
    std::printf("%d\n", big + g_past);
}

struct Shape {
    virtual ~Shape() = default;
    virtual int corners() const { return 0; }
};
struct Square : Shape {
    int corners() const override { return 4; }
};
struct Circle : Shape {};

void callThroughTheWrongType()
{
    Circle circle;
    Shape* shape = &circle;
    volatile bool fooled = true;
    if (fooled)
        std::printf("%d\n", static_cast<Square*>(shape)->corners());
}

TEST(CheckDataGlobals, FaultsAreStillCaughtAndNamed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* label;
        void (*fault)();
        const char* report;
    } rows[] = {
        {"a global array", readPastAGlobalArray, "global-buffer-overflow.*'g_numbers'"},
        {"a string literal", readPastAStringLiteral, "global-buffer-overflow"},
        {"a signed integer", overflowASignedInteger,
         "CheckDataGlobalsTest.cpp:[0-9]+:[0-9]+: runtime error: signed integer overflow"},
        {"an object's dynamic type", callThroughTheWrongType,
         "CheckDataGlobalsTest.cpp:[0-9]+:[0-9]+: runtime error: downcast of address .* which does not point to an "
         "object of type 'Square'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_DEATH(row.fault(), row.report);
    }
}

}  // namespace

#endif
