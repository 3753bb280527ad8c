// Makes every file and directory the client creates from now on (history,
// settings, logs, crash reports, restore tokens) its user's alone: they
// name receivers and addresses. Called first thing in main, before any
// thread runs.
#pragma once

class OwnerOnlyFiles {
public:
    static void install();
};
