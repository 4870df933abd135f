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

// A save that met another writer's changes of notes or rows: they wait for review and nothing was
// written; the session keeps the user's changes. The page opens the review of the first of them.
export class WorkbookConflictError extends Error {
  constructor(
    readonly documents: readonly string[],
    readonly tabIds: readonly string[] = [],
  ) {
    super(
      `Another copy of this workbook changed ${documents.map((d) => `"${d}"`).join(', ')}. ` +
        'Those changes are waiting for your review; your own changes are kept.',
    );
    this.name = 'WorkbookConflictError';
  }
}
