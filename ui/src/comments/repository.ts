// The comments files of an open workbook session. A change is made as an operation on the file as
// it stands: read, change, and write only over what was read (the back end compares under its
// comment lock), again from a fresh read when someone else wrote in between, so a row comment that
// the HTTP interface added meanwhile is never written over.
import { errorText } from '../foundation';
import { emptyDocumentComments, type Comment, type DocumentComments } from './comments';

type Invoke = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

// The back end's refusal when the file changed since it was read.
export const COMMENTS_CHANGED_TEXT = 'The comments changed since they were read';
const ATTEMPTS = 5;

export type CommentsChange = (comments: Comment[]) => Comment[];

function asDocument(stored: unknown, documentId: string): DocumentComments {
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return emptyDocumentComments(documentId);
  const doc = stored as DocumentComments;
  return Array.isArray(doc.comments) ? doc : { ...doc, comments: [] };
}

export class WorkbookCommentsRepository {
  constructor(
    private readonly invoke: Invoke,
    readonly contentDir: string,
  ) {}

  private read(docId: string): Promise<unknown> {
    return this.invoke('vorn_read_workbook_comments', { contentDir: this.contentDir, docId });
  }

  async getForDocument(docId: string): Promise<DocumentComments> {
    const stored = await this.read(docId);
    return stored === null || stored === undefined ? emptyDocumentComments(docId) : asDocument(stored, docId);
  }

  async saveForDocument(docId: string, comments: DocumentComments): Promise<void> {
    await this.invoke('vorn_write_workbook_comments', { contentDir: this.contentDir, docId, comments });
  }

  /** Applies `change` to the file as it stands now and answers what was written. */
  async update(docId: string, change: CommentsChange): Promise<DocumentComments> {
    for (let attempt = 1; ; attempt++) {
      const stored = await this.read(docId);
      // The base is sent as read: a file without the usual shape is compared as it stands.
      const expected = stored === null || stored === undefined ? emptyDocumentComments(docId) : stored;
      const current = asDocument(stored, docId);
      const next: DocumentComments = { ...current, version: 1, documentId: current.documentId ?? docId, comments: change(current.comments) };
      try {
        await this.invoke('vorn_write_workbook_comments', { contentDir: this.contentDir, docId, comments: next, expected });
        return next;
      } catch (error) {
        if (attempt >= ATTEMPTS || !errorText(error).includes(COMMENTS_CHANGED_TEXT)) throw error;
      }
    }
  }
}
