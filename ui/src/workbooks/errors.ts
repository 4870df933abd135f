// The two password errors of opening a workbook, recognised by the codes inside the back end's text.
import { errorText } from '../foundation';

export const PASSWORD_REQUIRED_TEXT = 'This workbook is password protected.';
export const BAD_PASSWORD_TEXT = "That password didn't work.";

export class WorkbookPasswordRequiredError extends Error {
  constructor() {
    super(PASSWORD_REQUIRED_TEXT);
    this.name = 'WorkbookPasswordRequiredError';
  }
}

export class WorkbookBadPasswordError extends Error {
  constructor() {
    super(BAD_PASSWORD_TEXT);
    this.name = 'WorkbookBadPasswordError';
  }
}

export function isPasswordError(error: unknown): boolean {
  return error instanceof WorkbookPasswordRequiredError || error instanceof WorkbookBadPasswordError;
}

// Anything else passes unchanged.
export function mapWorkbookOpenError(error: unknown): unknown {
  const text = errorText(error);
  if (text.includes('WORKBOOK_PASSWORD_REQUIRED')) return new WorkbookPasswordRequiredError();
  if (text.includes('WORKBOOK_BAD_PASSWORD')) return new WorkbookBadPasswordError();
  return error;
}

// A save that met an outside change of the file: the other version of these documents waits for
// review and nothing was written; the session keeps the changes and the next save writes them.
export class WorkbookConflictError extends Error {
  constructor(readonly documents: readonly string[]) {
    super(
      `The workbook changed on disk. The other version of ${documents.map((d) => `"${d}"`).join(', ')} is waiting for review. ` +
        'Your changes are kept; save again to write them.',
    );
    this.name = 'WorkbookConflictError';
  }
}
