#pragma once
// CSV text read back as a spreadsheet's import would read it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <string>

#include "Subprocess.h"

// The rows of CSV text as Python's csv module reads them, as JSON.
inline QJsonArray ParsedCsv(const std::string &csv)
{
    const testsupport::RunResult parsed =
        testsupport::Run({"/usr/bin/python3", "-c",
                          "import csv, io, json, sys\n"
                          "text = sys.stdin.buffer.read().decode('utf-8')\n"
                          "print(json.dumps(list(csv.reader(io.StringIO(text, newline=''), strict=True))))\n"},
                         csv);
    EXPECT_EQ(parsed.status, 0);
    return QJsonDocument::fromJson(QByteArray::fromStdString(parsed.output)).array();
}
