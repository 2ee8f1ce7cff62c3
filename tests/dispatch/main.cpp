#include "TestCacheIDs.h"
#include "TestCicloEnvio.h"
#include "TestInstanciaUnica.h"
#include "TestPastaINI.h"
#include "TestRegrasEnvio.h"

#include <QCoreApplication>
#include <QtTest/QTest>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int falhas = 0;
    {
        TestRegrasEnvio t;
        falhas += QTest::qExec(&t, argc, argv);
    }
    {
        TestCacheIDs t;
        falhas += QTest::qExec(&t, argc, argv);
    }
    {
        TestCicloEnvio t;
        falhas += QTest::qExec(&t, argc, argv);
    }
    {
        TestPastaINI t;
        falhas += QTest::qExec(&t, argc, argv);
    }
    {
        TestInstanciaUnica t;
        falhas += QTest::qExec(&t, argc, argv);
    }
    return falhas == 0 ? 0 : 1;
}
