// Spreadsheet codec: CSV and .xlsx reading and writing (the .xlsx codec itself loads on demand), header detection and list conversion.
export * from './csv';
export * from './spreadsheet';
export { importedField, importedValue } from './importColumns';
export type { CellFormat, SheetTable } from './sheetTable';
export { parseXml, escapeXml, stripXmlForbidden } from './xml';
export type { XmlElement, XmlNode } from './xml';
