// A workbook's form layouts and answers, in its session folder.
import type { InvokeCommand } from '../lists/model';
import type { FormData } from './formModel';

export class WorkbookFormsRepository {
  constructor(
    private readonly invoke: InvokeCommand,
    readonly contentDir: string,
  ) {}

  async getData(docId: string): Promise<FormData> {
    const data = await this.invoke<FormData | null>('vorn_read_workbook_form', { contentDir: this.contentDir, docId });
    return data ?? {};
  }

  async saveData(docId: string, data: FormData): Promise<void> {
    await this.invoke('vorn_write_workbook_form', { contentDir: this.contentDir, docId, data });
  }

  getLayout(docId: string): Promise<unknown> {
    return this.invoke<unknown>('vorn_read_workbook_ui_schema', { contentDir: this.contentDir, docId });
  }

  async saveLayout(docId: string, layout: unknown): Promise<void> {
    await this.invoke('vorn_write_workbook_ui_schema', { contentDir: this.contentDir, docId, uiSchema: layout });
  }
}
