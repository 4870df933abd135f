// Checks the served API description: `node validate_openapi.mjs http://127.0.0.1:PORT/openapi.yaml`
// (or a file path). Needs the packages of package.json beside it (`npm ci`).
import { readFileSync } from "node:fs";
import SwaggerParser from "@apidevtools/swagger-parser";
import YAML from "yaml";

const source = process.argv[2];
const text = source.startsWith("http")
  ? await (await fetch(source, { headers: { Host: new URL(source).host } })).text()
  : readFileSync(source, "utf8");
if (/[^\r]\n/.test(text)) throw new Error("a line does not end in CRLF");
const doc = YAML.parse(text);
await SwaggerParser.validate(structuredClone(doc));
const ops = Object.values(doc.paths).flatMap((item) => Object.keys(item));
if (doc.openapi !== "3.0.3") throw new Error("openapi is " + doc.openapi);
if (Object.keys(doc.paths).length !== 9 || ops.length !== 11) {
  throw new Error(`expected 9 paths and 11 operations, got ${Object.keys(doc.paths).length} and ${ops.length}`);
}
console.log("openapi.yaml: valid, 9 paths, 11 operations");
