// The feedback service, reached through the back end: the form definitions and the submission.
import { invokeCommand } from '../foundation';
import type { FeedbackTransport, FormDefinition } from './form';

// The service's HTTPS API, and the file of form definitions it reads.
export const FEEDBACK_BRIDGE_URL = 'https://feedback.vornquillary.app/api';
export const FEEDBACK_CONFIG_URL = 'https://vornquillary.app/feedback/forms.yaml';

export const feedbackTransport: FeedbackTransport = {
  loadConfig: () => invokeCommand<FormDefinition>('vorn_feedback_config', { bridgeUrl: FEEDBACK_BRIDGE_URL, configUrl: FEEDBACK_CONFIG_URL }),
  submit: (submission) =>
    invokeCommand<{ url?: string }>('vorn_feedback_submit', {
      submission: { bridgeUrl: FEEDBACK_BRIDGE_URL, configUrl: FEEDBACK_CONFIG_URL, ...submission, labels: submission.labels ?? [] },
    }),
};
