// Questions the page asks in its dialogs, one pending at a time: a new question answers the pending
// one with none, and so does unmounting its owner.
import { useEffect, useState } from 'react';

export interface NamePromptRequest {
  title: string;
  label?: string;
  initialValue?: string;
  confirmLabel?: string;
}

export interface ListDetailsRequest {
  title: string;
  initialName: string;
  initialDescription: string;
}

// One pending prompt at a time: a new request answers the pending one with nothing.
export class PromptQueue<Request, Answer> {
  private pending: { request: Request; resolve: (answer: Answer | null) => void } | null = null;

  constructor(private readonly onChange: (request: Request | null) => void) {}

  ask(request: Request): Promise<Answer | null> {
    this.pending?.resolve(null);
    return new Promise((resolve) => {
      this.pending = { request, resolve };
      this.onChange(request);
    });
  }

  answer(value: Answer | null): void {
    const pending = this.pending;
    this.pending = null;
    this.onChange(null);
    pending?.resolve(value);
  }
}

// A queue owned by a component: its pending question is answered with none on unmount.
export function usePrompt<Request, Answer>() {
  const [request, setRequest] = useState<Request | null>(null);
  const [queue] = useState(() => new PromptQueue<Request, Answer>(setRequest));
  useEffect(() => () => queue.answer(null), [queue]);
  return { request, queue };
}
