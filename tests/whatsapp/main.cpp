#include "ExecutarTestes.h"
#include "TestComponenteWPP.h"
#include "TestFormatosWPP.h"

#include <QCoreApplication>

// Both test classes of the area in one program; a failure in either fails the program.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return ExecutarTestes<TestFormatosWPP, TestComponenteWPP>(argc, argv);
}
