// The demo shop on a free port of 127.0.0.1, serving the update packages of a folder the test fills.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

struct DemoShop
{
    QProcess process;
    QTemporaryDir store; // the uploads, the shop's own rather than the shared runtime folder's
    int port = 0;

    // env: the shop's settings (DEMO_SHOP_UPDATES, DEMO_SHOP_BUILD, DEMO_SHOP_CUT ...).
    bool Start(const QProcessEnvironment& env)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& k : env.keys())
            e.insert(k, env.value(k));
        process.setProcessEnvironment(e);
        const QString src = QString::fromLocal8Bit(std::getenv("QN_SOURCE_DIR"));
        process.start("python3", {src + "/tools/demo-shop/shop.py", "--port", "0", "--verbose", "--store",
                                  store.filePath("uploads")});
        if (!process.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (port == 0 && t.elapsed() < 10000) {
            process.waitForReadyRead(200);
            const QByteArray line = process.readLine();
            if (line.startsWith("PORT "))
                port = line.mid(5).trimmed().toInt();
        }
        return port > 0;
    }

    QString Base() const { return QString("http://127.0.0.1:%1").arg(port); }

    ~DemoShop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};
