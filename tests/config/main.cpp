#include "TestDataFolder.h"
#include "TestIniFile.h"
#include "TestSenha.h"

#include <QCoreApplication>
#include <QTest>

// One program for the configuration store; each class covers one piece and runs in turn.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        TestIniFile test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestDataFolder test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestSenha test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}
