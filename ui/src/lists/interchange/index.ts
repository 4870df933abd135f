// Spreadsheet codec: CSV and .xlsx reading and writing, header detection and list conversion.
export * from './csv';
export * from './xlsx';
export * from './spreadsheet';
export { parseXml, escapeXml, stripXmlForbidden } from './xml';
export type { XmlElement, XmlNode } from './xml';
