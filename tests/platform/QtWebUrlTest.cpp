// One rule for web addresses: what the rule accepts, Qt reads as the same
// http(s) address and opens; what Qt would refuse, the rule refuses.
#include "platform/qt/QtWebUrl.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QUrl>
#include <string>

#include "updates/WebUrl.h"

namespace murmel {
namespace {

// How the desktop opener reads an address: strictly, from its encoded text.
bool qtReadsAsWebAddress(const std::string& text) {
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(text), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") &&
           !url.host().isEmpty();
}

TEST(QtWebUrlTest, TheRuleAcceptsOnlyWhatQtOpens) {
    struct Case {
        std::string text;
        bool rule;  // the rule accepts it
        bool qt;    // Qt reads it as an http(s) address with a host
    };
    const Case cases[] = {
        // Ordinary addresses.
        {"https://example.org/murmel-1.3.tar.gz", true, true},
        {"HTTP://Example.ORG:8080/a/b?c=d&e#f", true, true},
        {"https://user:pw@example.org/p%20q", true, true},
        {"https://example.org.:443/", true, true},
        {"https://a--b.example.org/", true, true},
        {"https://127.0.0.1:65535/", true, true},
        {"https://example.org:0443/", true, true},
        {"https://example.org:/", true, true},
        {"https://[::1]:8080/x", true, true},
        {"https://[::ffff:192.0.2.1]/", true, true},
        {"https://[2001:db8:0:0:0:0:2:1]/", true, true},
        {"https://[1:2:3:4:5:6:7::]/", true, true},
        {"https://example.org/!$&'()*+,;=:@/?a?b#c?d", true, true},
        // Ports Qt refuses.
        {"https://example.org:65536/", false, false},
        {"https://example.org:99999999999999999999/", false, false},
        // Host names Qt refuses: characters other than letters, digits and
        // hyphens, escapes, empty or overlong labels, hyphens at a label's ends.
        {"https://a!b.example.org/", false, false},
        {"https://a=b.example.org/", false, false},
        {"https://a~b.example.org/", false, false},
        {"https://ex%41mple.org/", false, false},
        {"https://.example.org/", false, false},
        {"https://example..org/", false, false},
        {"https://-example.org/", false, false},
        {"https://example-.org/", false, false},
        {"https://" + std::string(64, 'a') + ".org/", false, false},
        {"https://" + std::string(63, 'a') + ".org/", true, true},
        {"https://xn--.org/", false, false},
        {"https://xn--a-.org/", false, false},
        // IPv6 literals Qt refuses.
        {"https://[::1::2]/", false, false},
        {"https://[1:2:3:4:5:6::7:8]/", false, false},
        {"https://[1:2:3:4:5:6:7:8:9]/", false, false},
        {"https://[12345::]/", false, false},
        {"https://[1.2.3.4]/", false, false},
        {"https://[::256.1.1.1]/", false, false},
        {"https://[::01.2.3.4]/", false, false},
        {"https://[:1::]/", false, false},
        {"https://[]/", false, false},
        // Qt opens these, but rewrites the host or needs more than a plain
        // address: the rule leaves them out.
        {"https://xn--9.org/", false, true},
        {"https://xn--mnchen-3ya.de/", false, true},
        {"https://[v1.x]/", false, true},
        {"https://[fe80::1%25eth0]/", false, true},
        {"https://a_b.example.org/", false, true},
        {"https://example.org/?q=[x]", false, true},
        // Not web addresses at all.
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"https:///path", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWebUrl(c.text), c.rule) << c.text;
        EXPECT_EQ(qtReadsAsWebAddress(c.text), c.qt) << c.text;
        EXPECT_EQ(qtWebUrl(c.text).has_value(), c.rule) << c.text;
        if (auto url = qtWebUrl(c.text)) {
            // The same address, only in Qt's normal form.
            EXPECT_TRUE(qtWebUrl(url->toEncoded().toStdString())) << c.text;
        }
    }
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
