/*
 * Checks how a desktop backend is chosen from the session and from what can run. Machine supplies
 * the probes, each a name with a function that returns an empty text or the reason it cannot run.
 * chooseDesktop combines them with a requested name, the session kind and, in the last test, the
 * current desktop; the choice it returns carries the name, a flag for reaching X11 windows only,
 * and the texts for the log or the failure. The functions that interpret environment strings are
 * also tested directly.
 */
#include "app/DesktopChoice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace murmel {
namespace {

using testing::ElementsAre;

// Backends by name with why each cannot run ("" when it can), counting how
// often each is asked.
struct Machine {
    // A map sorts by name, so the probes arrive as dummy, gnome, kde, wayland, x11 whatever order
    // a test writes. The preference therefore cannot come from the order of the list.
    std::map<std::string, std::string> why;
    std::map<std::string, int> asked;

    std::vector<BackendProbe> probes() {
        std::vector<BackendProbe> list;
        for (const auto& [name, reason] : why) {
            // The probe holds a pointer to this Machine, so the Machine has to outlive it and stay
            // in place. The name is copied by an initialised capture, since a structured binding
            // could not be captured directly before C++20.
            list.push_back({name, [this, name = name] {
                                ++asked[name];
                                return why[name];
                            }});
        }
        return list;
    }
};

// A session type of x11 or wayland decides, even against a Wayland display; with an empty type the
// display decides.
TEST(DesktopChoiceTest, SessionKindFromTheEnvironment) {
    EXPECT_EQ(sessionKindOf("wayland", ""), SessionKind::wayland);
    EXPECT_EQ(sessionKindOf("x11", "wayland-0"), SessionKind::x11);
    EXPECT_EQ(sessionKindOf("", "wayland-0"), SessionKind::wayland);
    EXPECT_EQ(sessionKindOf("tty", ""), SessionKind::unknown);
    EXPECT_EQ(sessionKindOf("", ""), SessionKind::unknown);
}

TEST(DesktopChoiceTest, PicksTheRequestedThenTheSessionsKindThenTheDummy) {
    struct Case {
        std::string label;
        std::map<std::string, std::string> why;
        std::string requested;
        SessionKind session;
        std::string chosen;
        bool x11Only;
    };
    const std::string noDisplay = "DISPLAY is not set";
    // A requested backend is binding: if it cannot run or is not built in, the name stays empty
    // and neither x11 nor dummy steps in. Without a request the session's kind comes first and
    // dummy last. The flag is true in the rows where x11 is chosen within a Wayland session,
    // whether by fallback or by request.
    const std::vector<Case> cases = {
        {"x11 session", {{"x11", ""}, {"dummy", ""}}, "", SessionKind::x11, "x11", false},
        {"no session type, a display",
         {{"x11", ""}, {"dummy", ""}},
         "",
         SessionKind::unknown,
         "x11",
         false},
        {"requested dummy",
         {{"x11", ""}, {"dummy", ""}},
         "dummy",
         SessionKind::x11,
         "dummy",
         false},
        {"x11 cannot run",
         {{"x11", noDisplay}, {"dummy", ""}},
         "",
         SessionKind::x11,
         "dummy",
         false},
        {"wayland session, wayland can run",
         {{"wayland", ""}, {"x11", ""}, {"dummy", ""}},
         "",
         SessionKind::wayland,
         "wayland",
         false},
        {"wayland session, no wayland backend",
         {{"x11", ""}, {"dummy", ""}},
         "",
         SessionKind::wayland,
         "x11",
         true},
        {"wayland session, wayland refuses",
         {{"wayland", "no layer shell"}, {"x11", ""}, {"dummy", ""}},
         "",
         SessionKind::wayland,
         "x11",
         true},
        {"requested x11 in a wayland session",
         {{"wayland", ""}, {"x11", ""}, {"dummy", ""}},
         "x11",
         SessionKind::wayland,
         "x11",
         true},
        {"x11 session prefers x11 over wayland",
         {{"wayland", ""}, {"x11", ""}, {"dummy", ""}},
         "",
         SessionKind::x11,
         "x11",
         false},
        {"requested but cannot run",
         {{"x11", noDisplay}, {"dummy", ""}},
         "x11",
         SessionKind::x11,
         "",
         false},
        {"requested but not built",
         {{"x11", ""}, {"dummy", ""}},
         "wayland",
         SessionKind::wayland,
         "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh Machine for each row starts the counts at zero.
        Machine machine{c.why, {}};
        auto choice = chooseDesktop(machine.probes(), c.requested, c.session);
        EXPECT_EQ(choice.name, c.chosen);
        EXPECT_EQ(choice.reachesX11WindowsOnly, c.x11Only);
        // No probe may run twice for one choice. Backends that were not asked have no entry, so
        // they pass.
        for (const auto& [name, count] : machine.asked) {
            EXPECT_LE(count, 1) << name;
        }
    }
}

TEST(DesktopChoiceTest, SaysWhyItChoseAndWhyNothingCouldRun) {
    // The inner quotes belong to the reason, which has to reach the log line unchanged.
    Machine fallback{{{"x11", "cannot open display \":5\""}, {"dummy", ""}}, {}};
    auto dummy = chooseDesktop(fallback.probes(), "", SessionKind::x11);
    EXPECT_EQ(dummy.logLine(),
              "desktop backend dummy (no other backend can run: x11: cannot open display \":5\")");

    Machine requested{{{"x11", ""}, {"dummy", ""}}, {}};
    EXPECT_EQ(chooseDesktop(requested.probes(), "dummy", SessionKind::x11).logLine(),
              "desktop backend dummy (MURMEL_BACKEND=dummy)");
    EXPECT_EQ(chooseDesktop(requested.probes(), "", SessionKind::x11).logLine(),
              "desktop backend x11 (X11 session)");

    // The dummy can refuse too, so there may be nothing to fall back on.
    Machine nothing{{{"x11", "DISPLAY is not set"}, {"dummy", "no display for its windows"}}, {}};
    auto none = chooseDesktop(nothing.probes(), "", SessionKind::unknown);
    EXPECT_EQ(none.name, "");
    // The refusals come in the order tried, x11 before dummy, although the probe list has dummy
    // first.
    EXPECT_THAT(none.refusals,
                ElementsAre("x11: DISPLAY is not set", "dummy: no display for its windows"));
    EXPECT_EQ(none.failure(),
              "no desktop backend can run here: x11: DISPLAY is not set; dummy: no display for "
              "its windows");

    // The machine has no backend called wayland, so the failure says so and lists the names it
    // does have, in the order of the probes, instead of giving a reason from a probe.
    auto unknown = chooseDesktop(requested.probes(), "wayland", SessionKind::wayland);
    EXPECT_EQ(unknown.failure(),
              "no desktop backend can run here: wayland: not built into this program (it has "
              "dummy, x11)");
}

TEST(DesktopChoiceTest, AWaylandSessionTakesTheBackendOfItsDesktopFamily) {
    struct Case {
        std::string currentDesktop;
        SessionKind session;
        std::map<std::string, std::string> why;
        std::string chosen;
    };
    const std::map<std::string, std::string> all = {
        {"kde", ""}, {"gnome", ""}, {"wayland", ""}, {"x11", ""}, {"dummy", ""}};
    // The current desktop is a list separated by colons, and one matching entry is enough:
    // "ubuntu:GNOME" gives gnome. If the family's backend refuses or is not built in, the choice
    // goes on to wayland and then x11. In an X11 session the family does not count.
    const std::vector<Case> cases = {
        {"KDE", SessionKind::wayland, all, "kde"},
        {"GNOME", SessionKind::wayland, all, "gnome"},
        {"ubuntu:GNOME", SessionKind::wayland, all, "gnome"},
        {"GNOME-Classic:GNOME", SessionKind::wayland, all, "gnome"},
        {"sway", SessionKind::wayland, all, "wayland"},
        {"", SessionKind::wayland, all, "wayland"},
        {"KDE", SessionKind::x11, all, "x11"},  // X11 sessions keep X11
        {"GNOME",
         SessionKind::wayland,
         {{"gnome", "DISPLAY is not set"}, {"wayland", ""}, {"x11", ""}, {"dummy", ""}},
         "wayland"},
        {"KDE", SessionKind::wayland, {{"x11", ""}, {"dummy", ""}}, "x11"},  // not built in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.currentDesktop);
        Machine machine{c.why, {}};
        DesktopChoice choice = chooseDesktop(machine.probes(), "", c.session, c.currentDesktop);
        EXPECT_EQ(choice.name, c.chosen) << choice.reason;
    }
    // Entries are compared whole, so "GNOMEish" does not pass for GNOME, and a desktop without a
    // family of its own gives an empty text.
    EXPECT_EQ(desktopFamilyOf("KDE:plasma"), "kde");
    EXPECT_EQ(desktopFamilyOf("XFCE"), "");
    EXPECT_EQ(desktopFamilyOf("GNOMEish"), "");
}

}  // namespace
}  // namespace murmel
