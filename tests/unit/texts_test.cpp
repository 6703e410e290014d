// The forms of texts users see: filled once, left to right, and translated
// whole through the hook a program installs (without one, the Chinese as
// written).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/texts.h"
#include "core/camera_address.h"

namespace {

TEST(TextForms, FillReplacesEachNumberedPlaceOnce) {
    struct {
        const char* form;
        std::initializer_list<std::string_view> args;
        const char* expected;
    } cases[] = {
        {"IP地址%1由%2台设备共用：%3",
         {"198.18.0.9", "2", "QS1, QS2"},
         "IP地址198.18.0.9由2台设备共用：QS1, QS2"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"%1%1", {"x"}, "xx"},
        {"%1", {"%2"}, "%2"},           // an argument is not filled again
        {"%3 left", {"a"}, "%3 left"},  // no argument for it
        {"100% and %", {}, "100% and %"},
        {"", {"a"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qdx::base::FillText(c.form, c.args), c.expected) << c.form;
    }
}

std::string Shouting(const char* text) {
    if (std::strcmp(text, "IP地址%1是回环地址(127.x.x.x)，不能作为设备地址") == 0) {
        return "%1 IS LOOPBACK";
    }
    return text;
}

TEST(TextForms, ATranslatorReachesTheTextsBuiltBelowTheWindows) {
    EXPECT_EQ(qdx::core::CameraAddressProblem("127.0.0.5", "255.0.0.0"),
              "IP地址127.0.0.5是回环地址(127.x.x.x)，不能作为设备地址");
    qdx::base::SetTextTranslator(&Shouting);
    EXPECT_EQ(qdx::core::CameraAddressProblem("127.0.0.5", "255.0.0.0"), "127.0.0.5 IS LOOPBACK");
    // A text the translator does not know stays as written.
    EXPECT_EQ(qdx::core::CameraAddressProblem("0.0.0.0", "255.0.0.0"),
              "IP地址不能为0.0.0.0：设备将无法访问");
    qdx::base::SetTextTranslator(nullptr);
    EXPECT_EQ(qdx::core::CameraAddressProblem("127.0.0.5", "255.0.0.0"),
              "IP地址127.0.0.5是回环地址(127.x.x.x)，不能作为设备地址");
}

}  // namespace
