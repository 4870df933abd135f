// The page's wrappers of the outside-service commands: chat settings, Airtable and Slack reads,
// the connector bundle, and the Slack user list kept for five minutes.
// Every wrapper passes the application directory as `appDir`.
import { APP_DIR_MISSING, invokeCommand, isDesktopShell, requireAppDir } from '../foundation';

export interface ChatSettings {
  provider: string;
  apiKey: string;
  model: string;
}
export const DEFAULT_CHAT_SETTINGS: ChatSettings = { provider: 'openai', apiKey: '', model: 'gpt-4o-mini' };

export interface TokenSettings {
  token: string;
}
export const DEFAULT_TOKEN_SETTINGS: TokenSettings = { token: '' };

export interface ClaudeDesktopStatus {
  claudeDetected: boolean;
  bundlePath: string;
  bundlePresent: boolean;
  serverPath: string;
  serverPresent: boolean;
  installed: boolean;
  installedLibraryId: string | null;
}

export const AIRTABLE_NEEDS_DESKTOP = 'The Airtable import requires the desktop app.';
export const SLACK_NEEDS_DESKTOP = 'Slack sync requires the desktop app.';
export const CONNECTOR_NEEDS_DESKTOP = 'The Claude Desktop connector requires the desktop app.';

// The desktop check first, then the directory: the two texts every shell-only wrapper fails with.
async function shellAppDir(needsDesktop: string): Promise<string> {
  if (!isDesktopShell()) throw new Error(needsDesktop);
  return requireAppDir().catch(() => {
    throw new Error(APP_DIR_MISSING);
  });
}

// Wrappers whose plain-browser answer is a fallback: the directory is needed only in the shell.
async function withOptionalAppDir<T>(fallback: T, run: (appDir: string) => Promise<T>): Promise<T> {
  if (!isDesktopShell()) return fallback;
  return run(await shellAppDir(''));
}

// ---- chat ----

export const getChatSettings = () =>
  withOptionalAppDir(DEFAULT_CHAT_SETTINGS, (appDir) => invokeCommand<ChatSettings>('vorn_get_chat_settings', { appDir }));

export async function setChatSettings(settings: ChatSettings): Promise<void> {
  if (!isDesktopShell()) return;
  const appDir = await shellAppDir('');
  await invokeCommand('vorn_set_chat_settings', { appDir, settings });
}

// Without a reachable Secret Service the key cannot be kept, nor the settings read as a whole;
// the model lives in the settings file beside it, which the page then reads and writes itself.
export const isCredentialStoreError = (text: string) => text.startsWith('Credential store unavailable');

export async function readChatSettingsFile(): Promise<ChatSettings> {
  const appDir = await shellAppDir('');
  const text = await invokeCommand<string>('vorn_read_text_file', { path: `${appDir}/chat-settings.json` }).catch(() => null);
  const stored = (text ? JSON.parse(text) : {}) as Partial<ChatSettings>;
  return {
    provider: typeof stored.provider === 'string' ? stored.provider : DEFAULT_CHAT_SETTINGS.provider,
    apiKey: '',
    model: typeof stored.model === 'string' ? stored.model : DEFAULT_CHAT_SETTINGS.model,
  };
}

// The provider and the model, as the back end writes them; never a key.
export async function writeChatSettingsFile(settings: Pick<ChatSettings, 'provider' | 'model'>): Promise<void> {
  const appDir = await shellAppDir('');
  await invokeCommand('vorn_write_text_file', {
    path: `${appDir}/chat-settings.json`,
    contents: JSON.stringify({ provider: settings.provider, model: settings.model }, null, 2),
  });
}

// ---- Airtable ----

export const getAirtableSettings = () =>
  withOptionalAppDir(DEFAULT_TOKEN_SETTINGS, (appDir) => invokeCommand<TokenSettings>('vorn_get_airtable_settings', { appDir }));

export async function setAirtableSettings(settings: TokenSettings): Promise<void> {
  const appDir = await shellAppDir(AIRTABLE_NEEDS_DESKTOP);
  await invokeCommand('vorn_set_airtable_settings', { appDir, settings });
}

// The number of bases the stored token can see.
export async function testAirtableConnection(): Promise<number> {
  const appDir = await shellAppDir(AIRTABLE_NEEDS_DESKTOP);
  return invokeCommand<number>('vorn_airtable_test_connection', { appDir });
}

export interface AirtableBase {
  id: string;
  name: string;
  workspaceId?: string;
  workspaceName?: string;
}

export async function listAirtableBases(): Promise<AirtableBase[]> {
  const appDir = await shellAppDir(AIRTABLE_NEEDS_DESKTOP);
  return invokeCommand<AirtableBase[]>('vorn_airtable_list_bases', { appDir });
}

export async function getAirtableTables<T = unknown>(baseId: string): Promise<T[]> {
  const appDir = await shellAppDir(AIRTABLE_NEEDS_DESKTOP);
  return invokeCommand<T[]>('vorn_airtable_get_tables', { appDir, baseId });
}

export async function getAirtableRecords<T = unknown>(baseId: string, tableId: string): Promise<T[]> {
  const appDir = await shellAppDir(AIRTABLE_NEEDS_DESKTOP);
  return invokeCommand<T[]>('vorn_airtable_get_records', { appDir, baseId, tableId });
}

// ---- Slack ----

export const getSlackSettings = () =>
  withOptionalAppDir(DEFAULT_TOKEN_SETTINGS, (appDir) => invokeCommand<TokenSettings>('vorn_get_slack_settings', { appDir }));

export interface SlackConversation {
  id: string;
  name?: string;
  is_private?: boolean;
  is_im?: boolean;
  is_mpim?: boolean;
  // A direct message: the other person's user id.
  user?: string;
}

export interface SlackUser {
  id: string;
  name?: string;
  deleted?: boolean;
  is_bot?: boolean;
  profile?: { real_name?: string; display_name?: string };
}

export interface SlackMessage {
  ts: string;
  user?: string;
  text?: string;
}

export const SLACK_USERS_TTL_MS = 300_000;

// One cache per page, shared by the settings page, the Slack dialog and the runs.
interface UserCache {
  appDir: string;
  fetchedAt: number;
  users: SlackUser[];
}
let slackUserCache: UserCache | null = null;

export function clearSlackUserCache(): void {
  slackUserCache = null;
}

export async function setSlackSettings(settings: TokenSettings): Promise<void> {
  const appDir = await shellAppDir(SLACK_NEEDS_DESKTOP);
  await invokeCommand('vorn_set_slack_settings', { appDir, settings });
  clearSlackUserCache();
}

export async function listSlackChannels(): Promise<SlackConversation[]> {
  const appDir = await shellAppDir(SLACK_NEEDS_DESKTOP);
  return invokeCommand<SlackConversation[]>('vorn_slack_list_channels', { appDir });
}

export const countSlackChannels = async (): Promise<number> => (await listSlackChannels()).length;

export async function loadSlackUsers(now: () => number = Date.now): Promise<SlackUser[]> {
  const appDir = await shellAppDir(SLACK_NEEDS_DESKTOP);
  const taken = now();
  const cached = slackUserCache;
  if (cached && cached.appDir === appDir && taken - cached.fetchedAt < SLACK_USERS_TTL_MS) return cached.users;
  const users = await invokeCommand<SlackUser[]>('vorn_slack_list_users', { appDir });
  slackUserCache = { appDir, fetchedAt: taken, users };
  return users;
}

export interface SlackFilter {
  senderIds: string[];
  recipientIds: string[];
}

export async function getSlackHistory(
  channelId: string,
  oldest: string,
  cursor: string | null,
  isDm: boolean,
  filter: SlackFilter,
): Promise<SlackMessage[]> {
  const appDir = await shellAppDir(SLACK_NEEDS_DESKTOP);
  return invokeCommand<SlackMessage[]>('vorn_slack_get_history', { appDir, channelId, oldest, cursor, isDm, filter });
}

export interface ExtractionColumn {
  title: string;
  type: string;
  description: string;
}
export interface ExtractionMessage {
  sender: string;
  timestamp: string;
  text: string;
}
export interface ExtractedRows {
  rows: Record<string, unknown>[];
  parseFailed: boolean;
}

export async function extractRowsFromMessages(
  domainObject: string,
  columns: ExtractionColumn[],
  messages: ExtractionMessage[],
): Promise<ExtractedRows> {
  const appDir = await shellAppDir(SLACK_NEEDS_DESKTOP);
  return invokeCommand<ExtractedRows>('vorn_extract_rows_from_messages', { appDir, domainObject, columns, messages });
}

// ---- the connector bundle ----

function requireConnectorShell(): void {
  if (!isDesktopShell()) throw new Error(CONNECTOR_NEEDS_DESKTOP);
}

export async function getClaudeDesktopStatus(): Promise<ClaudeDesktopStatus> {
  requireConnectorShell();
  return invokeCommand<ClaudeDesktopStatus>('vorn_claude_desktop_status');
}

export async function installClaudeDesktopConnector(libraryId: string): Promise<ClaudeDesktopStatus> {
  requireConnectorShell();
  return invokeCommand<ClaudeDesktopStatus>('vorn_claude_desktop_install', { libraryId });
}

export async function revealConnectorBundle(): Promise<void> {
  requireConnectorShell();
  await invokeCommand('vorn_claude_desktop_reveal_bundle');
}
