// One pending question at a time: a new question answers the pending one with none, and so does
// unmounting its owner.
import { useEffect, useState } from 'react';
import { PromptQueue } from './dialogs';

export function usePrompt<Request, Answer>() {
  const [request, setRequest] = useState<Request | null>(null);
  const [queue] = useState(() => new PromptQueue<Request, Answer>(setRequest));
  useEffect(() => () => queue.answer(null), [queue]);
  return { request, queue };
}
