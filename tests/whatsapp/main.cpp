#include "TestComponenteWPP.h"
#include "TestFormatosWPP.h"

#include <QCoreApplication>
#include <QtTest/QTest>

// Both test classes of the area in one program; a failure in either fails the program.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int falhas = 0;
    {
        TestFormatosWPP formatos;
        falhas += QTest::qExec(&formatos, argc, argv);
    }
    {
        TestComponenteWPP componente;
        falhas += QTest::qExec(&componente, argc, argv);
    }
    return falhas == 0 ? 0 : 1;
}
