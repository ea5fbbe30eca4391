// The image path of the command line: quotes, the existence test and the
// split at the last '/'.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ui/CommandLinePath.h"

class TestCommandLine : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;

private slots:
  // Runs once before all rows. It creates empty files, including one in a subdirectory with a
  // Japanese name and one whose name contains a double quote.
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("images")));
    for (const char* pszName : {"card.vrk", "images/日本.vrk", "a\"b.vrk"}) {
      QFile file(m_dir.filePath(QString::fromUtf8(pszName)));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Making the temporary directory current lets the bare-name row find card.vrk.
    QVERIFY(QDir::setCurrent(m_dir.path()));
  }

  void split_data() {
    const QString dir = m_dir.path();
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file");
    // A taken path keeps its trailing '/', and the file part is what follows the last '/'.
    QTest::newRow("full path") << dir + "/card.vrk" << true << dir + "/" << "card.vrk";
    QTest::newRow("still in double quotes") << "\"" + dir + "/card.vrk\"" << true << dir + "/" << "card.vrk";
    QTest::newRow("Japanese directory and name")
        << dir + "/images/日本.vrk" << true << dir + "/images/" << "日本.vrk";
    QTest::newRow("quote inside the name") << dir + "/a\"b.vrk" << true << dir + "/" << "a\"b.vrk";
    // A bare name that exists gives an empty path part.
    QTest::newRow("bare name in the current directory") << "card.vrk" << true << "" << "card.vrk";
    // An existing directory is taken too, split at its last '/'.
    QTest::newRow("existing directory") << dir + "/images" << true << dir + "/" << "images";
    // Refused rows expect both outputs empty.
    QTest::newRow("missing file") << dir + "/none.vrk" << false << "" << "";
    QTest::newRow("missing file in quotes") << "\"" + dir + "/none.vrk\"" << false << "" << "";
    // A leading quote without a closing one is expected to be refused, although card.vrk exists.
    QTest::newRow("only an opening quote") << "\"" + dir + "/card.vrk" << false << "" << "";
    QTest::newRow("empty") << "" << false << "" << "";
    QTest::newRow("one quote") << "\"" << false << "" << "";
    QTest::newRow("two quotes") << "\"\"" << false << "" << "";
  }
  void split() {
    QFETCH(QString, argument);
    QFETCH(bool, taken);
    QFETCH(QString, path);
    QFETCH(QString, file);
    std::string strPath, strFile;
    // Both strings start empty, so the refused rows check that nothing was written into them.
    QCOMPARE(SplitCommandLinePath(argument.toStdString(), strPath, strFile), taken);
    QCOMPARE(QString::fromStdString(strPath), path);
    QCOMPARE(QString::fromStdString(strFile), file);
  }
};

QTEST_MAIN(TestCommandLine)
#include "test_CommandLine.moc"
