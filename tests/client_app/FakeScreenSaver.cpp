/*
 * Cookies count up from 41; withdrawing one that is not held changes nothing.
 */
#include "FakeScreenSaver.h"

uint FakeScreenSaver::Inhibit(const QString& /*application*/, const QString& /*reason*/) {
    active.insert(++next_);
    return next_;
}

void FakeScreenSaver::UnInhibit(uint cookie) { active.remove(cookie); }
