// Row history of a list inside an open workbook (history.json of the document folder).
import type { InvokeCommand } from '../model';
import { emptyHistory } from './rowPipeline';
import type { RowHistory } from './types';

export class WorkbookHistoryRepository {
  constructor(
    private readonly invokeCommand: InvokeCommand,
    private readonly contentDir: string,
  ) {}

  async getForDocument(docId: string): Promise<RowHistory> {
    const stored = await this.invokeCommand<RowHistory | null>('vorn_read_workbook_history', {
      contentDir: this.contentDir,
      docId,
    });
    if (!stored || typeof stored !== 'object' || !Array.isArray(stored.entries)) return emptyHistory(docId);
    return stored;
  }

  async saveForDocument(docId: string, history: RowHistory): Promise<void> {
    await this.invokeCommand('vorn_write_workbook_history', { contentDir: this.contentDir, docId, history });
  }
}
