// Outside web pages the integrations open in the default browser, and the shapes their fields show.
export const AIRTABLE_TOKEN_PAGE = 'https://airtable.com/create/tokens';
export const SLACK_APPS_PAGE = 'https://api.slack.com/apps';
export const AIRTABLE_WEB_APP = 'https://airtable.com';
export const SLACK_WEB_CLIENT = 'https://app.slack.com';
export const EXAMPLE_TENANT_DOMAIN = 'contoso.onmicrosoft.com';
export const SHAREPOINT_LINK_PLACEHOLDER = 'https://contoso.sharepoint.com/sites/Team/Shared Documents/Projects';

// The address of a synchronised table or channel.
export function airtableTableUrl(baseId: string, tableId: string, viewId?: string): string {
  return `${AIRTABLE_WEB_APP}/${baseId}/${tableId}${viewId ? `/${viewId}` : ''}`;
}

export function slackChannelUrl(channelId: string): string {
  return `${SLACK_WEB_CLIENT}/client/_/${channelId}`;
}
