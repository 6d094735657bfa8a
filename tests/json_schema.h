// The batch job's JSON documents checked against the schema its users are given
// (docs/batch.schema.json), by Python's jsonschema (the python3 on PATH: Debian's with
// python3-jsonschema, or one that has the module): a test collects the documents it reads and
// all of them are checked in one run of Python when the collection goes out of scope.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_binary.h"

class SchemaChecked {
 public:
  SchemaChecked() = default;
  SchemaChecked(const SchemaChecked&) = delete;
  SchemaChecked& operator=(const SchemaChecked&) = delete;
  ~SchemaChecked() { check(); }

  // The document, parsed, and kept for the check.
  nlohmann::json parse(const std::string& text) {
    documents_.push_back(text);
    return nlohmann::json::parse(text);
  }

  // Checks the documents kept so far: a failure for each that the schema refuses.
  void check() {
    if (documents_.empty()) return;
    const auto dir = freshFolder("schema");
    {
      std::ofstream out(dir / "documents.json");
      out << nlohmann::json(documents_).dump();
    }
    const std::string errors = commandOutput(
        "python3 -c 'import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "jsonschema.Draft202012Validator.check_schema(schema)\n"
        "check = jsonschema.Draft202012Validator(schema)\n"
        "for i, text in enumerate(json.load(open(sys.argv[2]))):\n"
        "    for e in check.iter_errors(json.loads(text)):\n"
        "        print(i, list(e.absolute_path)[:3], e.message[:200])\n"
        "print(\"checked\")\n"
        "' " ZAMANCARK_SOURCE_DIR "/docs/batch.schema.json " +
        (dir / "documents.json").string() + " 2>&1");
    EXPECT_EQ(errors, "checked\n") << documents_.size() << " documents";
    std::filesystem::remove_all(dir);
    documents_.clear();
  }

 private:
  std::vector<std::string> documents_;
};
