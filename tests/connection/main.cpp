#include "TestAberturaConexao.h"
#include "TestPainelConexao.h"
#include "TestParametrosConexao.h"
#include "TestTesteConexao.h"

#include <QCoreApplication>
#include <QTest>

// One program for the data-source connection; each class covers one piece and runs in turn.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        TestParametrosConexao test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestAberturaConexao test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestPainelConexao test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestTesteConexao test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}
